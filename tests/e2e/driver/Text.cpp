/*
 * Converts between wide strings and UTF-8 or another code page with the Win32 conversion calls,
 * and renders strings quoted and escaped for logs. It also turns test arguments into text: an
 * argument is either escaped ASCII, unescaped character by character, or an @ reference to a file
 * that is read as raw bytes, stripped of one final line end and then decoded.
 */
#include "Text.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace driver {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  // There are two passes: the first call, with no buffer, returns the byte count, and the second
  // fills a string of that size. The empty case returns first because a zero length would make the
  // size call fail.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring FromCodePage(unsigned codePage, const std::string& bytes) {
  if (bytes.empty()) return {};
  int size = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), size);
  return out;
}

std::wstring FromUtf8(const std::string& bytes) { return FromCodePage(CP_UTF8, bytes); }

std::string Quote(const std::wstring& text) {
  std::wstring body;
  for (wchar_t c : text) {
    if (c == L'\n') {
      body += L"\\n";
    } else if (c == L'\r') {
      body += L"\\r";
    } else if (c == L'\t') {
      body += L"\\t";
    } else if (c == L'"' || c == L'\\') {
      body += L'\\';
      body += c;
    } else if (c < 0x20) {
      wchar_t hex[8];
      std::swprintf(hex, 8, L"\\x%02X", static_cast<unsigned>(c));
      body += hex;
    } else {
      body += c;
    }
  }
  return "\"" + Utf8(body) + "\"";
}

namespace {

bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Text files end with a line end that is not part of the expected text.
void DropTrailingLineEnd(std::string* bytes) {
  // Only one line end is dropped: "abc\r\n" and "abc\n" become "abc", while "abc\n\n" keeps one
  // "\n".
  if (!bytes->empty() && bytes->back() == '\n') bytes->pop_back();
  if (!bytes->empty() && bytes->back() == '\r') bytes->pop_back();
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool Unescape(const std::wstring& in, std::wstring* out, std::string* error) {
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != L'\\') {
      *out += in[i];
      continue;
    }
    // A backslash as the last character has nothing to escape, so it fails.
    if (i + 1 >= in.size()) {
      *error = "text ends in a lone backslash";
      return false;
    }
    wchar_t e = in[++i];
    if (e == L'n') {
      *out += L'\n';
    } else if (e == L't') {
      *out += L'\t';
    } else if (e == L'\\') {
      *out += L'\\';
    } else if (e == L'u') {
      unsigned value = 0;
      for (int k = 0; k < 4; ++k) {
        int digit = i + 1 < in.size() ? HexDigit(in[++i]) : -1;
        if (digit < 0) {
          *error = "\\u needs four hex digits";
          return false;
        }
        value = value * 16 + static_cast<unsigned>(digit);
      }
      *out += static_cast<wchar_t>(value);
    } else {
      *error = std::string("unknown escape \\") + static_cast<char>(e);
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseTextArgument(const std::wstring& argument, std::wstring* text, std::string* error) {
  // Anything not starting with '@', the empty argument included, is unescaped. text is cleared
  // first because Unescape appends to it.
  if (argument.empty() || argument[0] != L'@') {
    text->clear();
    return Unescape(argument, text, error);
  }
  unsigned codePage = CP_UTF8;
  std::wstring path = argument.substr(1);
  // A "932:" prefix after the '@' selects that code page; otherwise the file is read as UTF-8.
  if (path.compare(0, 4, L"932:") == 0) {
    codePage = 932;
    path = path.substr(4);
  }
  std::string bytes;
  if (!ReadFileBytes(path, &bytes)) {
    *error = "cannot read " + Utf8(path);
    return false;
  }
  DropTrailingLineEnd(&bytes);
  *text = FromCodePage(codePage, bytes);
  return true;
}

}  // namespace driver
