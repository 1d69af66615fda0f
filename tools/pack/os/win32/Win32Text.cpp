/*
 * Converts between UTF-8, UTF-16 and code page 932 with the Windows conversion functions, refusing
 * invalid input and any character that does not read back unchanged.
 */
#include <windows.h>

#include "tools/pack/os/Platform.h"
#include "tools/pack/os/win32/WideUtf8.h"

namespace pack {
namespace {

constexpr UINT kCp932 = 932;

std::wstring Decode(UINT codePage, const std::string& bytes, bool& ok) {
  ok = true;
  // Empty input is returned as empty and valid, because the conversion functions reject a length
  // of zero.
  if (bytes.empty()) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  // The first call only measures, and MB_ERR_INVALID_CHARS makes it fail on bytes invalid in the
  // code page.
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (n <= 0) {
    ok = false;
    return std::wstring();
  }
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n);
  return wide;
}

std::string Encode(UINT codePage, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, wide.data(), size, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

}  // namespace

std::wstring Widen(const std::string& utf8) {
  bool ok;
  return Decode(CP_UTF8, utf8, ok);
}

std::string Narrow(const std::wstring& wide) { return Encode(CP_UTF8, wide); }

bool EncodeCp932(char32_t codePoint, std::string& out) {
  // Code points above 0xFFFF and lone surrogates have no single-wchar_t form, so they are refused
  // before conversion.
  if (codePoint > 0xFFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
  const wchar_t wide = static_cast<wchar_t>(codePoint);
  char bytes[2];
  BOOL usedDefault = FALSE;
  // WC_NO_BEST_FIT_CHARS and usedDefault reject approximations; the decode back then rejects
  // one-way mappings.
  const int n = WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, 2, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  bool ok;
  const std::wstring back = Decode(kCp932, std::string(bytes, static_cast<size_t>(n)), ok);
  if (!ok || back != std::wstring(1, wide)) return false;
  out.append(bytes, static_cast<size_t>(n));
  return true;
}

bool Cp932ToUtf8(const std::string& cp932, std::string& utf8) {
  bool ok;
  const std::wstring wide = Decode(kCp932, cp932, ok);
  if (!ok) return false;
  utf8 = Narrow(wide);
  return true;
}

}  // namespace pack
