#include "app/engine/WholeUpdate.h"

#include "app/engine/Refusal.h"
#include "package/EntryName.h"

namespace update {
namespace {

std::string FolderKey(const std::string& folder) {
  const std::string bare = !folder.empty() && folder.back() == '\\' ? folder.substr(0, folder.size() - 1) : folder;
  return package::EntryKey(bare);
}

// The file's SHA-256, read through a handle that keeps writers out meanwhile
// and that shows it is still the file looked at; false when it cannot be read.
bool SumOf(const TFolder& folder, const std::string& name, const FileId* expected, Sha256Digest& sum) {
  TFile held;
  if (folder.OpenToRead(name, held) != kNoError) return false;
  if (expected && held.Facts().id != *expected) engine::Refuse(folder.Path() + name + ": changed or in use");
  return held.Sum(sum) == kNoError;
}

}  // namespace

void RequireProductFiles(TFolderTree& tree, const std::vector<package::ProductFile>& files) {
  for (const package::ProductFile& f : files) {
    const SplitPath at = Split(f.name);
    const TFolder* folder = tree.OpenIfThere(at.folder);
    Sha256Digest sum;
    if (!folder || !SumOf(*folder, at.name, nullptr, sum) ||
        (!SameDigest(sum, f.oldSha256) && !SameDigest(sum, f.newSha256)))
      engine::Refuse(f.name + ": not the product's folder, or not the version the patch is for", errorFileNotFound);
  }
}

bool InsideMade(const std::vector<std::string>& made, const std::string& folder) {
  const std::string key = FolderKey(folder);
  for (const std::string& m : made) {
    const std::string mine = package::EntryKey(m);
    if (key == mine || key.compare(0, mine.size() + 1, mine + "\\") == 0) return true;
  }
  return false;
}

std::vector<std::string> FoldersToMake(TFolderTree& tree, const std::vector<std::string>& folders) {
  std::vector<std::string> made;
  for (const std::string& folder : folders) {
    const SplitPath at = Split(folder);
    if (InsideMade(made, at.folder)) {
      made.push_back(folder);
      continue;
    }
    const TFolder* parent = tree.OpenIfThere(at.folder);
    if (!parent) engine::Refuse(folder + ": its folder is missing", errorPathNotFound);
    const FileFacts f = parent->Inspect(at.name);
    switch (f.state) {
      case TargetState::Missing: made.push_back(folder); break;
      case TargetState::Folder: break;  // the user's already, used as it is
      default: engine::Refuse(parent->Path() + at.name + ": no folder", errorAccessDenied);
    }
  }
  return made;
}

std::vector<Drop> FilesToDrop(TFolderTree& tree, const std::vector<package::FileProof>& files, int first) {
  std::vector<Drop> drops;
  for (const package::FileProof& proof : files) {
    const SplitPath at = Split(proof.name);
    const TFolder* folder = tree.OpenIfThere(at.folder);
    if (!folder) continue;  // gone with its folder
    const FileFacts f = folder->Inspect(at.name);
    switch (f.state) {
      case TargetState::File: break;
      case TargetState::Locked: engine::Refuse(proof.name + ": in use", errorSharingViolation);
      case TargetState::ReadOnlyFile:
      case TargetState::Invalid: engine::Refuse(proof.name + ": cannot be removed", errorAccessDenied);
      default: continue;  // gone, or a folder or link of the user's
    }
    Drop d;
    if (f.size != proof.size) continue;
    // One that cannot be read now is in another program's hands: a patch
    // that left it would stand only half made.
    if (!SumOf(*folder, at.name, &f.id, d.sum)) engine::Refuse(proof.name + ": in use", errorSharingViolation);
    if (!SameDigest(d.sum, proof.sha256)) continue;
    d.entry.number = first + static_cast<int>(drops.size());
    d.entry.name = proof.name;
    d.entry.replaces = d.entry.drops = true;
    d.entry.oldSize = f.size;
    d.entry.oldId = f.id;
    drops.push_back(d);
  }
  return drops;
}

}  // namespace update
