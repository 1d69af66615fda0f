// The shell's few calls the installer makes, from a shell32 loaded out of the
// system folder when first needed. A program that imports shell32 has it,
// and every DLL it imports in turn, looked for beside the program first,
// before any code of the program's own can say otherwise: under Wine shell32
// brings in shcore that way (through shlwapi), which a download folder may
// hold. Loaded later, from the system folder, its dependencies come from
// there too. Each call fails as the shell's own does when shell32 cannot be
// had.
#pragma once
#include <windows.h>

#include <shlobj.h>

namespace shellapi {

HRESULT GetSpecialFolderLocation(HWND owner, int folder, PIDLIST_ABSOLUTE* items);
BOOL GetPathFromIDList(PCIDLIST_ABSOLUTE items, LPWSTR path);
PIDLIST_ABSOLUTE BrowseForFolder(LPBROWSEINFOW request);
HRESULT GetDesktopFolder(IShellFolder** folder);

}  // namespace shellapi
