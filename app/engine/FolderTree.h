// The product's folder and the folders beneath it that a patch touches, each
// opened once, one name at a time from the product's folder down, and held
// until the patch is over: a folder that is a link is refused, and one swapped
// for a link after it was opened changes nothing, since nothing is reached
// by its path again.
#pragma once
#include <map>
#include <string>

#include "platform/FileOps.h"

class TFolderTree {
public:
  explicit TFolderTree(TFolder root) : FRoot(std::move(root)) {}
  TFolderTree(const TFolderTree&) = delete;
  TFolderTree& operator=(const TFolderTree&) = delete;

  const TFolder& Root() const { return FRoot; }
  // A folder by its path relative to the product's ("" for the product's
  // own; "a\b" or "a\b\"). Raises EFCreateError with the system's code when
  // it is missing (errorPathNotFound), a link, or cannot be opened.
  const TFolder& Open(const std::string& relative);
  // The same, or null when it is not there.
  const TFolder* OpenIfThere(const std::string& relative);
  // Makes one of the patch's own folders; its parent must be there.
  const TFolder& MakeOwn(const std::string& relative);
  // Removes a folder once it is empty, and lets go of it.
  [[nodiscard]] SysError Remove(const std::string& relative);

private:
  const TFolder* Find(const std::string& key) const;
  const TFolder& Parent(const std::string& relative, std::string& name);

  TFolder FRoot;
  std::map<std::string, TFolder> FFolders;  // by the key of the relative path, without a trailing "\"
};

// A path relative to the product's folder split into its folder (as
// TFolderTree takes it) and its last name.
struct SplitPath {
  std::string folder;
  std::string name;
};
SplitPath Split(const std::string& relative);
