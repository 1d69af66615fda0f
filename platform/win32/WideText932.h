// The one place where texts cross between code page 932 and UTF-16. The
// conversion names code page 932 explicitly, so the installer reads and shows
// its texts the same way whatever the system's own code page is.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// UTF-16 text for the wide APIs, always NUL-terminated. Not std::wstring:
// its prebuilt instantiation alone would add a tenth to the installer.
class WideText {
public:
  WideText() : FChars(1, L'\0') {}
  WideText(size_t count, wchar_t c) { assign(count, c); }
  WideText(const wchar_t* chars, size_t count) : FChars(chars, chars + count) { FChars.push_back(L'\0'); }

  const wchar_t* c_str() const { return FChars.data(); }
  wchar_t* data() { return FChars.data(); }
  size_t size() const { return FChars.size() - 1; }
  bool empty() const { return size() == 0; }
  void resize(size_t count) {
    FChars.resize(count + 1, L'\0');
    FChars[count] = L'\0';
  }
  void assign(size_t count, wchar_t c) {
    FChars.assign(count + 1, c);
    FChars[count] = L'\0';
  }

private:
  std::vector<wchar_t> FChars;
};

WideText Widen932(const std::string& text);
// False when the system's text has a character code page 932 cannot express:
// such a path is treated as not found rather than handed on mangled.
bool Narrow932(const wchar_t* text, size_t length, std::string& out);
inline bool Narrow932(const WideText& text, std::string& out) { return Narrow932(text.c_str(), text.size(), out); }
bool Narrow932(const wchar_t* nulTerminated, std::string& out);
