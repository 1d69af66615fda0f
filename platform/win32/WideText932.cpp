/*
 * Gives the same conversions for WideText and raw UTF-16 buffers: the length form needs no
 * terminator, and the NUL-terminated form measures with wcslen and defers to it.
 */
#include "platform/win32/WideText932.h"

#include <windows.h>

#include <cwchar>

constexpr UINT kCodePage = 932;

WideText Widen932(const std::string& text) {
  if (text.empty()) return WideText();
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(kCodePage, 0, text.data(), size, nullptr, 0);
  // n counts no terminator here; WideText adds its own, so c_str stays NUL-terminated.
  WideText out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(kCodePage, 0, text.data(), size, out.data(), n);
  return out;
}

bool Narrow932(const wchar_t* text, size_t length, std::string& out) {
  // Empty input clears out and succeeds without calling the system.
  if (length == 0) {
    out.clear();
    return true;
  }
  BOOL lossy = FALSE;
  const int size = static_cast<int>(length);
  const int n = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, text, size, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  std::string result(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, text, size, result.data(), n, nullptr, &lossy);
  if (lossy) return false;
  out = std::move(result);
  return true;
}

bool Narrow932(const wchar_t* nulTerminated, std::string& out) {
  return Narrow932(nulTerminated, std::wcslen(nulTerminated), out);
}
