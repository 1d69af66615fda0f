// The shell's folder browser, with the field's folder preselected.
#include "platform/FolderBrowser.h"

#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "platform/win32/WideText932.h"

namespace {

constexpr size_t kMaxPath = 260;

struct ItemIdListDeleter {
  void operator()(ITEMIDLIST* list) const;
};
using ItemIdList = std::unique_ptr<ITEMIDLIST, ItemIdListDeleter>;

}  // namespace

// Releases a list through the shell allocator; none does nothing.
void FreeItemIdList(ITEMIDLIST* list) {
  IMalloc* malloc = nullptr;
  if (!list || SHGetMalloc(&malloc) != S_OK) return;
  malloc->Free(list);
  malloc->Release();
}

void ItemIdListDeleter::operator()(ITEMIDLIST* list) const { FreeItemIdList(list); }

// The shell's item list for a file-system path, or none.
ITEMIDLIST* PathToItemIdList(const std::string& path) {
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop))) return nullptr;
  std::unique_ptr<IShellFolder, void (*)(IShellFolder*)> owner(desktop, [](IShellFolder* f) { f->Release(); });
  WideText wide = Widen932(path);
  if (wide.size() + 1 > kMaxPath) return nullptr;
  ITEMIDLIST* list = nullptr;
  if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, &list, nullptr))) return nullptr;
  return list;
}

// Preselects the initial folder once the browser is up.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM initialFolder) {
  if (message != BFFM_INITIALIZED) return 0;
  ItemIdList list(PathToItemIdList(*reinterpret_cast<const std::string*>(initialFolder)));
  if (list) SendMessageW(browser, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(list.get()));
  return 0;
}

std::string BrowseForFolder(void* owner, const std::string* root, const std::string& title,
                            const std::string& initialFolder) {
  const WideText wideTitle = Widen932(title);
  ItemIdList rootList(root ? PathToItemIdList(*root) : nullptr);
  BROWSEINFOW request{};
  request.hwndOwner = static_cast<HWND>(owner);
  request.pidlRoot = rootList.get();
  request.lpszTitle = wideTitle.c_str();
  request.ulFlags = BIF_RETURNONLYFSDIRS;
  request.lpfn = BrowseCallback;
  request.lParam = reinterpret_cast<LPARAM>(&initialFolder);
  ItemIdList chosen(SHBrowseForFolderW(&request));
  wchar_t buffer[kMaxPath] = {};
  std::string result;
  if (!chosen || SHGetPathFromIDListW(chosen.get(), buffer) != TRUE) return std::string();
  // A path code page 932 cannot express, or longer than our 259 bytes, is no result.
  if (!Narrow932(buffer, result) || result.size() >= kMaxPath) return std::string();
  return result;
}
