// What a patch made from two versions of a product adds to the files it
// writes (package/UpdateScript.h): the folders the new version adds, the
// files and folders it drops, and the files that tell the product's folder
// from any other. Looked at before anything is written; what the patch then
// does with them goes through its journal like every file it writes
// (app/engine/FileTransaction.h).
#pragma once
#include <string>
#include <vector>

#include "app/engine/FolderTree.h"
#include "app/engine/PatchJournal.h"
#include "package/UpdateScript.h"

namespace update {

// Refuses a folder that lacks any of the files that tell the product's
// folder apart, or holds one that is neither its old nor its new version: a
// patch that adds folders must not spray them into a folder picked wrongly.
void RequireProductFiles(TFolderTree& tree, const std::vector<package::ProductFile>& files);

// The folders of the list that are not there yet, which the patch makes;
// one that is there is used as it is. Refuses a file or a link where a
// folder is to be, and a folder whose parent is neither there nor made
// before it.
std::vector<std::string> FoldersToMake(TFolderTree& tree, const std::vector<std::string>& folders);

// Whether folder (as TFolderTree takes it) is one of those made, or inside one.
bool InsideMade(const std::vector<std::string>& made, const std::string& folder);

// A file the patch removes: its journal entry (numbered, with the old file's
// size and number) and the SHA-256 of what it holds.
struct Drop {
  journal::Entry entry;
  Sha256Digest sum{};
};
// The files of the list that hold exactly the old version's bytes, numbered
// from first on. A file that is gone, or holds anything else (the user's
// now), is left alone; one that another program holds so that it could not
// be removed, or that is read-only, refuses the patch.
std::vector<Drop> FilesToDrop(TFolderTree& tree, const std::vector<package::FileProof>& files, int first);

}  // namespace update
