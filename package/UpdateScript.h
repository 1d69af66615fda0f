// What a package made from two versions of a product adds to the script so
// that the installer turns the old version into the new one whole: the
// folders the new version adds, the files and folders it drops, and a few
// files that tell the product's folder from any other. Every part is opt-in:
// a script without them patches as one written before them did, where a
// missing sub-folder fails the patch at its entry.
//
//   %NewFolders         one folder a line, relative to the product's folder,
//     data\新しい          "\" between names; a parent before its children.
//   %%                  Made inside the patch, removed again if it fails;
//                       one the user has already is used as it is.
//   %RemoveFiles        <size> <SHA-256, 64 hex digits> <name>: a file of the
//     120 3b9f… old.dll   old version the new one drops. Removed inside the
//   %%                  patch only while it holds exactly those bytes; one
//                       the user changed, or that is gone, is left alone.
//   %RemoveFolders      a folder the new version no longer has: removed once
//     olddata             the patch has emptied it, never while it holds
//   %%                  anything of the user's. Children before parents.
//   %ProductFiles       <SHA-256 old> <SHA-256 new> <name>: files the product's
//     3b9f… 91c0… a.exe   folder must hold, in the old or the new version,
//   %%                  before anything is written: a folder that lacks one
//                       is not the product's, and the patch fails there.
//   *ProductRoot        the product's folder relative to the folder of the
//     ..                  program its shortcut names: ".." once for each level
//                       up ("..\.."); without it, that folder itself.
//
// Names follow the rules of "%OutFiles" entries (package/EntryName.h), as do
// the escapes of every entry.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Sha256.h"

class TTinyCnf;

namespace package {

struct FileProof {
  std::string name;
  uint64_t size = 0;
  Sha256Digest sha256{};
};

struct ProductFile {
  std::string name;
  Sha256Digest oldSha256{}, newSha256{};
};

struct UpdateScript {
  std::vector<std::string> newFolders;
  std::vector<FileProof> removeFiles;
  std::vector<std::string> removeFolders;
  std::vector<ProductFile> productFiles;
  int productRootLevels = 0;  // how many folders up from the shortcut's target
  bool Empty() const {
    return newFolders.empty() && removeFiles.empty() && removeFolders.empty() && productFiles.empty() &&
           productRootLevels == 0;
  }
};

// Why a script's update parts cannot be used, naming the entry at fault, or
// "" when they can. Reads every part there is; out is written only when
// they can be used.
std::string ReadUpdateScript(const TTinyCnf& cnf, UpdateScript& out);

// The folder of the shortcut's target with the product's root applied:
// levels folders up, every one of them kept with its trailing "\". false
// when the folder has fewer levels.
bool ApplyProductRoot(const std::string& folder, int levels, std::string& root);

}  // namespace package
