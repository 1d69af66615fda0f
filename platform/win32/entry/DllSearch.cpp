// Keeps a DLL planted beside the installer (a Downloads folder) from being
// loaded in place of the system's: every load by name searches only the
// system folder. Runs right after the private heap is ready and before any
// other initialiser or the entry. Looked up at run time so that a system
// without the call still runs.
#include <windows.h>

namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

__attribute__((constructor(102))) void RestrictDllSearchToSystemFolder() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto restrict = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (restrict) restrict(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");  // also drops the current folder where the call is missing
}

}  // namespace
