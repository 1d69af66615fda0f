// Makes a package folder from two versions of a product (--diff): the files
// that changed or were added become "%OutFiles" entries with their files
// beside them, and the script gets the parts that make the patch a whole
// update (package/UpdateScript.h): the folders the new version adds, the
// files and folders it drops, and a few files both versions have, which tell
// the product's folder from any other.
#pragma once
#include <ostream>
#include <cstddef>
#include <string>
#include <vector>

#include "tools/pack/package/Diagnostics.h"
#include "tools/pack/package/FolderComparison.h"

namespace pack {

struct FoldersRequest {
  std::string oldDir, newDir, packageDir;
  std::string templateScript;  // a script to take the other keys from; may be empty
};

// What the package holds.
struct MadePackage {
  FolderChanges changes;
  size_t productFiles = 0;
  bool productRoot = false;  // the template gave "*ProductRoot"
  // Line n of script.txt (from 1) is line templateLines[n - 1] of the
  // template, for as many lines as it took from there.
  std::vector<int> templateLines;
};

// Writes packageDir (which must not exist yet, or be empty): script.txt in
// UTF-8 and files/. Returns the exit status: 0 written, 1 refused (a name the
// installer could not act on or the script not carry, a template it cannot
// read, a symbolic link, no change at all), 2 an I/O error. On any failure
// nothing of the package is left.
int WritePackageFromFolders(const FoldersRequest& request, Diagnostics& diag, MadePackage& made);

// --diff: the package, what it holds and what the author does next.
int MakePackageFromFolders(const FoldersRequest& request, std::ostream& out, Diagnostics& diag);

// "1 changed and 2 added files; 1 folder to create, ...": what the package
// holds.
std::string WrittenSummary(const MadePackage& made);
// One line naming what the installer removes, or "" when it removes nothing.
std::string RemovedSummary(const FolderChanges& changes);

}  // namespace pack
