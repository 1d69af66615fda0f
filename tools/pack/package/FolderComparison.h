// Two versions of a product, file by file and folder by folder, for --diff.
// Names are matched as Windows matches them (ASCII letters in any case),
// whatever system the packer runs on: the installer's target is a Windows
// folder, where "Data" and "data" are one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/package/Diagnostics.h"

namespace pack {

// A file both versions have, by each one's spelling of its name.
struct FilePair {
  std::string oldRelative, newRelative;
  uint64_t oldSize = 0, newSize = 0;
};

// A file only the old version has.
struct OldFile {
  std::string relative;
  uint64_t size = 0;
};

struct FolderChanges {
  // Paths below the folders, UTF-8, '/' between folders, each list sorted.
  std::vector<FilePair> changed, unchanged;
  std::vector<std::string> added;           // the new version's files the old one lacks
  std::vector<OldFile> removed;             // the old version's files the new one lacks
  std::vector<std::string> newFolders;      // the new version's folders the old one lacks, parents first
  std::vector<std::string> removedFolders;  // the old version's folders the new one lacks, children first
  bool Any() const {
    return !changed.empty() || !added.empty() || !removed.empty() || !newFolders.empty() || !removedFolders.empty();
  }
};

// Regular files and folders only. Refuses, naming each one, a symbolic link
// (it is never followed: what it points to is no part of the product the
// installer finds), anything that is neither a file nor a folder, two names
// that Windows takes for one, and a name that is a file in one version and
// a folder in the other. A file is changed when its size or any byte
// differs. false when it refused; throws IoError when a folder cannot be read.
bool CompareFolders(const std::string& oldDir, const std::string& newDir, Diagnostics& diag, FolderChanges& out);

// The name as Windows compares it: ASCII letters in upper case.
std::string WindowsNameKey(const std::string& utf8Relative);

}  // namespace pack
