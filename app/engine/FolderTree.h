// The product's folder and the folders beneath it that a patch touches, each
// opened once, one name at a time from the product's folder down, and held
// until the patch is over: a folder that is a link is refused, and one swapped
// for a link after it was opened changes nothing, since nothing is reached
// by its path again. A folder of the patch's own found here is believed only
// when the file system vouches for it (app/engine/Trust.h).
#pragma once
#include <map>
#include <memory>
#include <string>

#include "app/engine/Trust.h"
#include "platform/FileOps.h"

class TFolderTree {
public:
  explicit TFolderTree(TFolder root) : FRoot(std::move(root)) {}
  TFolderTree(const TFolderTree&) = delete;
  TFolderTree& operator=(const TFolderTree&) = delete;

  const TFolder& Root() const { return FRoot; }
  // A folder by its path relative to the product's ("" for the product's
  // own; "a\b" or "a\b\"). Raises EFCreateError with the system's code when
  // it is missing (errorPathNotFound), a link, or cannot be opened, and
  // refuses one of the patch's own folders that is not the patch's work.
  const TFolder& Open(const std::string& relative);
  // The same, or null when it is not there.
  const TFolder* OpenIfThere(const std::string& relative);
  // Makes one of the patch's own folders; its parent must be there.
  const TFolder& MakeOwn(const std::string& relative);
  // Makes a folder the patch adds to the product; its parent must be there.
  const TFolder& MakeFolder(const std::string& relative);
  // Removes a folder once it is empty, through a handle that holds it with
  // the right to (the one that made or first opened it, or one opened anew
  // in the parent held), and lets go of it.
  [[nodiscard]] SysError Remove(const std::string& relative);
  // What is believed here, from what the volume shows of a file made as the
  // patch makes its own; asked once, when first needed.
  const TTrust& Trust();

private:
  using MakeCall = SysError (TFolder::*)(const std::string&, TFolder&) const;
  const TFolder& Make(const std::string& relative, MakeCall make);
  const TFolder* Find(const std::string& key) const;
  const TFolder& Parent(const std::string& relative, std::string& name);

  TFolder FRoot;
  std::unique_ptr<TTrust> FTrust;
  std::map<std::string, TFolder> FFolders;  // by the key of the relative path, without a trailing "\"
  std::map<std::string, bool> FRemovable;   // the same keys: held with the right to remove it
};

// A path relative to the product's folder split into its folder (as
// TFolderTree takes it) and its last name.
struct SplitPath {
  std::string folder;
  std::string name;
};
SplitPath Split(const std::string& relative);
