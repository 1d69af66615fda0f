/*
 * Creates a shell shortcut to a target path inside the current user's or the all-users Programs
 * folder. ProgramsFolder maps the folder kind to a CSIDL and asks the shell for that folder's
 * path, creating the folder if it is missing. MakeProgramsShortcut then creates the folders of the
 * relative path, fills a ShellLink COM object with the target and saves it through its
 * IPersistFile interface. Each failure returns false with a message, and HRESULTs are shown in
 * hex.
 */
#include "Shortcut.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "Text.h"
#include "platform/Shell.h"
#include "platform/win32/ComPtr.h"

namespace driver {

namespace {

std::string HresultText(const char* what, HRESULT hr) {
  char buffer[64];
  // "%08lX" pads to eight upper-case hex digits, so an hr of 0x5 prints as "Save failed:
  // 0x00000005".
  wsprintfA(buffer, "%s failed: 0x%08lX", what, static_cast<unsigned long>(hr));
  return buffer;
}

bool ProgramsFolder(const std::wstring& kind, std::wstring* folder, std::string* error) {
  // Only these two exact spellings are accepted; anything else maps to -1 and ends in the error
  // below.
  int csidl = kind == L"programs" ? CSIDL_PROGRAMS : kind == L"common-programs" ? CSIDL_COMMON_PROGRAMS : -1;
  if (csidl < 0) {
    *error = "folder kind must be programs or common-programs, not " + Quote(kind);
    return false;
  }
  wchar_t path[MAX_PATH] = {};
  HRESULT hr = SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
  if (FAILED(hr)) {
    *error = HresultText("SHGetFolderPathW", hr);
    return false;
  }
  *folder = path;
  return true;
}

}  // namespace

bool MakeProgramsShortcut(const std::wstring& folderKind, const std::wstring& relativePath,
                          const std::wstring& target, std::string* error) {
  std::wstring folder;
  if (!ProgramsFolder(folderKind, &folder, error)) return false;
  std::wstring path = folder + L"\\" + relativePath;
  // The parent is everything before the last backslash: folder C:\P with "Vendor\App.lnk" gives
  // C:\P\Vendor. With no backslash in relativePath, the parent is the Programs folder itself.
  std::wstring parent = path.substr(0, path.find_last_of(L'\\'));
  int created = SHCreateDirectoryExW(nullptr, parent.c_str(), nullptr);
  // An existing folder is not an error, so a second shortcut in the same place still works.
  if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) {
    *error = "cannot create " + Utf8(parent) + ": error " + std::to_string(created);
    return false;
  }
  // Without COM the link object cannot be made, which the error below says.
  const TComScope com;
  ComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.ReceiveVoid());
  if (FAILED(hr)) return *error = HresultText("CoCreateInstance(ShellLink)", hr), false;
  if (FAILED(hr = link->SetPath(target.c_str()))) return *error = HresultText("SetPath", hr), false;
  ComPtr<IPersistFile> file;
  if (FAILED(hr = link->QueryInterface(IID_IPersistFile, file.ReceiveVoid())))
    return *error = HresultText("QueryInterface(IPersistFile)", hr), false;
  if (FAILED(hr = file->Save(path.c_str(), TRUE))) return *error = HresultText("Save", hr), false;
  return true;
}

}  // namespace driver
