/*
 * Settles whatever an earlier run left in a product's folder, then applies a new patch there.
 * ApplyPatch opens the folder, refuses one that moved since it was shown, checks the product's
 * files, runs RecoverFolder, and only then hands every payload to a TFileTransaction to commit.
 * RecoverFolder obeys a journal only once the folder's trust vouches for it. It then finishes or
 * rolls back the recorded patch by its stage, and removes the patch's folders and finally the
 * journal.
 */
#include "app/engine/PatchEngine.h"

#include "app/engine/FileTransaction.h"
#include "app/engine/FolderTree.h"
#include "app/engine/PatchJournal.h"
#include "app/engine/RecordedPatch.h"
#include "app/engine/Refusal.h"
#include "app/engine/WholeUpdate.h"
#include "platform/Exceptions.h"

namespace {

// Anyone who may write the folder could have put a file at the journal's
// name: only one the file system shows to be the installer's own is obeyed,
// read through the handle that holds it until it is removed.
void RequireOurs(TFolderTree& tree, const TJournalFile& journalFile) {
  Guard guard;
  // A guard that cannot be read is refused just as one the trust does not vouch for.
  if (journalFile.ReadGuard(guard) != kNoError || !tree.Trust().Vouches(guard))
    engine::Refuse("the journal is not the installer's own", errorAccessDenied);
}

}  // namespace

void RecoverFolder(TFolderTree& tree) {
  const TFolder& root = tree.Root();
  TJournalFile journalFile;
  std::string bytes;
  switch (root.OpenJournal(journal::kFileName, journal::kMaxBytes, journalFile, bytes)) {
    case SmallFile::Missing: return;
    case SmallFile::Unreadable: engine::Refuse("the journal is unreadable", errorAccessDenied);
    case SmallFile::Read: break;
  }
  RequireOurs(tree, journalFile);
  journal::Record r;
  switch (journal::Parse(bytes, r)) {
    case journal::Reading::Damaged: engine::Refuse("the journal is damaged or an older installer's");
    case journal::Reading::Unstarted: journalFile.Remove(); return;
    case journal::Reading::Read: break;
  }
  // Names in a journal are relative to the folder it was written in, so one from another folder is
  // never applied here.
  if (r.folder != root.Identity()) engine::Refuse("the journal was written in another folder");
  TRecordedPatch patch(tree, r);
  if (r.stage == journal::Stage::Done)
    patch.Finish();
  else
    patch.RollBack();
  // Refusing here leaves the journal in place, so a later run tries the same recovery again.
  if (!patch.RemoveOwnFolders()) engine::Refuse("a folder of the patch's own holds other files");
  patch.RemoveUpdateFolders();
  // The journal goes last: a crash before this line replays the whole recovery next time.
  journalFile.Remove();
}

void ApplyPatch(const std::string& folder, const std::vector<TPatchFile>& files, TProgressSink& progress,
                const FolderPlace* shown, const package::UpdateScript& update) {
  if (files.empty() && update.Empty()) return;
  TFolder root;
  engine::Check(TFolder::OpenRoot(folder, root), folder);
  FolderPlace now;
  if (shown && (root.Locate(now) != kNoError || !(now == *shown)))
    engine::Refuse(folder + ": not where it was when shown", errorAccessDenied);
  TFolderTree tree(std::move(root));
  update::RequireProductFiles(tree, update.productFiles);
  // Recovery runs before the new transaction, so an earlier run's own files and journal never meet
  // this run's.
  RecoverFolder(tree);
  TFileTransaction transaction(tree);
  transaction.SetUpdate(update);
  for (const TPatchFile& f : files) transaction.Add(f.entry, f.number, f.bytes);
  transaction.Commit(progress);
}
