#include "platform/win32/ShellApi.h"

namespace shellapi {
namespace {

using SpecialFolderLocationFn = HRESULT(WINAPI*)(HWND, int, PIDLIST_ABSOLUTE*);
using PathFromIDListFn = BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, LPWSTR);
using BrowseForFolderFn = PIDLIST_ABSOLUTE(WINAPI*)(LPBROWSEINFOW);
using DesktopFolderFn = HRESULT(WINAPI*)(IShellFolder**);

// From the system folder only, its dependencies too. A Windows without that
// flag (7 before its loader update) refuses it: there the full path has the
// dependencies looked for beside shell32 first.
HMODULE LoadShell() {
  if (HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return shell;
  wchar_t path[MAX_PATH];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH - 13);
  if (length == 0 || length >= MAX_PATH - 13) return nullptr;
  lstrcatW(path, L"\\shell32.dll");
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <class Function>
Function Find(const char* name) {
  // Kept for the rest of the run, as an import would be.
  static const HMODULE shell = LoadShell();
  return shell ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(shell, name))) : nullptr;
}

}  // namespace

HRESULT GetSpecialFolderLocation(HWND owner, int folder, PIDLIST_ABSOLUTE* items) {
  static const auto call = Find<SpecialFolderLocationFn>("SHGetSpecialFolderLocation");
  return call ? call(owner, folder, items) : E_NOTIMPL;
}

BOOL GetPathFromIDList(PCIDLIST_ABSOLUTE items, LPWSTR path) {
  static const auto call = Find<PathFromIDListFn>("SHGetPathFromIDListW");
  return call ? call(items, path) : FALSE;
}

PIDLIST_ABSOLUTE BrowseForFolder(LPBROWSEINFOW request) {
  static const auto call = Find<BrowseForFolderFn>("SHBrowseForFolderW");
  return call ? call(request) : nullptr;
}

HRESULT GetDesktopFolder(IShellFolder** folder) {
  static const auto call = Find<DesktopFolderFn>("SHGetDesktopFolder");
  return call ? call(folder) : E_NOTIMPL;
}

}  // namespace shellapi
