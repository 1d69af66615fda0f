/*
 * Converts std::wstring to and from code page 932, each time measuring the result with a first
 * call and filling it with a second.
 */
#include "platform/win32/WideText.h"

#include <windows.h>

constexpr UINT kCodePage = 932;

std::wstring Widen932(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(kCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(kCodePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

bool Narrow932(const std::wstring& text, std::string& out) {
  if (text.empty()) {
    out.clear();
    return true;
  }
  BOOL lossy = FALSE;
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, nullptr, &lossy);
  // With no best-fit mapping, any character lacking an exact page 932 form sets lossy; out is then
  // left untouched and false is returned.
  if (n <= 0 || lossy) return false;
  std::string result(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, text.data(), size, result.data(), n, nullptr, &lossy);
  if (lossy) return false;
  out = std::move(result);
  return true;
}
