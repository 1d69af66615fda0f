// The shell's folder browser, with the field's folder preselected.
#include "platform/FolderBrowser.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/win32/ComPtr.h"
#include "platform/win32/Handles.h"
#include "platform/win32/ShellApi.h"
#include "platform/win32/WideText932.h"

namespace {

constexpr size_t kMaxPath = 260;

// The shell's item list for a file-system path; none when the shell does
// not know the path.
ScopedItemIdList PathToItemIdList(const std::string& path) {
  ComPtr<IShellFolder> desktop;
  if (FAILED(shellapi::GetDesktopFolder(desktop.Receive()))) return ScopedItemIdList();
  WideText wide = Widen932(path);
  if (wide.size() + 1 > kMaxPath) return ScopedItemIdList();
  ITEMIDLIST* list = nullptr;
  if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, &list, nullptr)))
    return ScopedItemIdList();
  return ScopedItemIdList(list);
}

// Preselects the initial folder once the browser is up.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM initialFolder) {
  if (message != BFFM_INITIALIZED) return 0;
  const ScopedItemIdList list = PathToItemIdList(*reinterpret_cast<const std::string*>(initialFolder));
  if (list) SendMessageW(browser, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(list.Get()));
  return 0;
}

}  // namespace

std::string BrowseForFolder(void* owner, const std::string* root, const std::string& title,
                            const std::string& initialFolder) {
  const WideText wideTitle = Widen932(title);
  const ScopedItemIdList rootList = root ? PathToItemIdList(*root) : ScopedItemIdList();
  BROWSEINFOW request{};
  request.hwndOwner = static_cast<HWND>(owner);
  request.pidlRoot = rootList.Get();
  request.lpszTitle = wideTitle.c_str();
  request.ulFlags = BIF_RETURNONLYFSDIRS;
  request.lpfn = BrowseCallback;
  request.lParam = reinterpret_cast<LPARAM>(&initialFolder);
  const ScopedItemIdList chosen(shellapi::BrowseForFolder(&request));
  wchar_t buffer[kMaxPath] = {};
  std::string result;
  if (!chosen || shellapi::GetPathFromIDList(chosen.Get(), buffer) != TRUE) return std::string();
  // A path code page 932 cannot express, or longer than our 259 bytes, is no result.
  if (!Narrow932(buffer, result) || result.size() >= kMaxPath) return std::string();
  return result;
}
