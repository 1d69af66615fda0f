// The boxes of the runtime services. They show while the heap is exhausted or
// before it exists, so every text is converted into a buffer on the stack.
#include <windows.h>

#include <cstdlib>

#include "platform/RuntimeServices.h"

namespace {

// Texts of these boxes are short; a longer one is cut rather than refused.
template <size_t N>
void FromCodePage932(const char* text, wchar_t (&out)[N]) {
  if (MultiByteToWideChar(932, 0, text, -1, out, static_cast<int>(N)) == 0) out[0] = L'\0';
}

// The file-name part of the running program's path.
void ProgramFileName(wchar_t (&out)[MAX_PATH]) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  path[length < MAX_PATH ? length : MAX_PATH - 1] = L'\0';
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    if (*p == L'\\' || *p == L'/') name = p + 1;
  }
  lstrcpynW(out, name, MAX_PATH);
}

}  // namespace

bool rts::AskRetryCancel(const char* text, const char* caption) {
  wchar_t wideText[1024];
  wchar_t wideCaption[128];
  FromCodePage932(text, wideText);
  FromCodePage932(caption, wideCaption);
  return MessageBoxW(GetDesktopWindow(), wideText, wideCaption, MB_ICONERROR | MB_RETRYCANCEL) == IDRETRY;
}

void rts::TerminateAbnormally(const char* text, int status) {
  wchar_t wideText[256];
  wchar_t caption[MAX_PATH];
  FromCodePage932(text, wideText);
  ProgramFileName(caption);
  MessageBoxW(nullptr, wideText, caption, MB_OK | MB_ICONERROR | MB_TASKMODAL);
  // _Exit rather than exit: the finalisers of static storage must not run.
  std::_Exit(status);
}
