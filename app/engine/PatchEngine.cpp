#include "app/engine/PatchEngine.h"

#include "app/engine/FileTransaction.h"
#include "app/engine/FolderTree.h"
#include "app/engine/PatchJournal.h"
#include "app/engine/RecordedPatch.h"
#include "app/engine/Refusal.h"
#include "platform/Exceptions.h"
#include "platform/MachineKey.h"

void RecoverFolder(TFolderTree& tree, const std::string& key) {
  const TFolder& root = tree.Root();
  std::string bytes;
  switch (root.ReadSmallFile(journal::kFileName, journal::kMaxBytes, bytes)) {
    case SmallFile::Missing: return;
    case SmallFile::Unreadable: engine::Refuse("the journal is unreadable", errorAccessDenied);
    case SmallFile::Read: break;
  }
  journal::Record r;
  switch (journal::Parse(bytes, key, r)) {
    case journal::Reading::Damaged: engine::Refuse("the journal is damaged or not ours");
    case journal::Reading::Unstarted: RemoveJournal(root); return;
    case journal::Reading::Read: break;
  }
  if (r.folder != root.Identity()) engine::Refuse("the journal was written in another folder");
  TRecordedPatch patch(tree, r);
  if (r.stage == journal::Stage::Done)
    patch.Finish();
  else
    patch.RollBack();
  if (!patch.RemoveOwnFolders()) engine::Refuse("a folder of the patch's own holds other files");
  RemoveJournal(root);
}

void ApplyPatch(const std::string& folder, const std::vector<TPatchFile>& files, TProgressSink& progress) {
  if (files.empty()) return;
  std::string key;
  if (!ReadMachineKey(key)) engine::Refuse("no key to seal a journal with", errorAccessDenied);
  TFolder root;
  engine::Check(TFolder::OpenRoot(folder, root), folder);
  TFolderTree tree(std::move(root));
  RecoverFolder(tree, key);
  TFileTransaction transaction(tree, key);
  for (const TPatchFile& f : files) transaction.Add(f.entry, f.number, f.bytes);
  transaction.Commit(progress);
}
