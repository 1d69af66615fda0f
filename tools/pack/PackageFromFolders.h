// Makes a package folder from two versions of a product (--diff): the files
// that changed or were added become "%OutFiles" entries with their files
// beside them, and the files the new version no longer has are reported,
// since the installer deletes nothing.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "tools/pack/Diagnostics.h"

namespace pack {

struct FolderChanges {
  // Paths below the folders, UTF-8, '/' between folders, sorted.
  std::vector<std::string> changed, added, removed;
};

// Regular files only; a file is changed when its size or any byte differs.
// Throws IoError when a folder cannot be read.
FolderChanges CompareFolders(const std::string& oldDir, const std::string& newDir);

struct FoldersRequest {
  std::string oldDir, newDir, packageDir;
  std::string templateScript;  // a script to take the other keys from; may be empty
};

// Writes packageDir (which must not exist yet, or be empty): script.txt in
// UTF-8 and files/. Returns the exit status: 0 written, 1 refused (an entry
// the installer would refuse, a template it cannot read, no change at all),
// 2 an I/O error.
int MakePackageFromFolders(const FoldersRequest& request, std::ostream& out, Diagnostics& diag);

}  // namespace pack
