// The installer's start-up path with a version query that fails (see
// failing_version_query.cpp). Start-up must end the process before this entry
// runs; if it did not, the window below would show and the exit status would
// be 0, and the driver would see both.
#include <windows.h>

#include <cstdlib>

#include "platform/win32/Handles.h"

namespace {

// Finalisers of static storage must not run when start-up fails: one is
// registered here, by a C initialiser that runs before start-up, and would
// leave a file beside the program.
void LeaveFinaliserMarker() {
  wchar_t path[MAX_PATH + 16];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  lstrcpyW(path + length, L".finalised");
  const ScopedFileHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

int RegisterFinaliser() { return std::atexit(LeaveFinaliserMarker); }
__attribute__((section(".CRT$XIU"), used)) int (*const registerFinaliser)() = RegisterFinaliser;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  HWND window = CreateWindowExW(0, L"STATIC", L"entry reached", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
  Sleep(2000);
  DestroyWindow(window);
  return 0;
}
