/*
 * Creates a folder with its missing parents through the shell, treating an existing folder as
 * success and reporting the error code otherwise.
 */
#include "Folder.h"

#include <windows.h>
#include <shlobj.h>

#include "Text.h"

namespace driver {

bool MakeFolder(const std::wstring& path, std::string* error) {
  int result = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS) return true;
  *error = "cannot create " + Quote(path) + ": error " + std::to_string(result);
  return false;
}

}  // namespace driver
