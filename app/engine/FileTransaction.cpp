#include "app/engine/FileTransaction.h"

#include <algorithm>
#include <map>

#include "app/engine/OldFile.h"
#include "app/engine/PayloadPieces.h"
#include "app/engine/RecordedPatch.h"
#include "app/engine/Refusal.h"
#include "app/engine/WholeUpdate.h"
#include "package/EntryName.h"
#include "platform/Exceptions.h"

namespace {

using journal::Entry;

// What a swap counts for in the progress shown, against the bytes written:
// with many small files the renames take as long as the writing.
constexpr uint64_t kSwapWeight = 64u << 10;

void RequireReplaceable(const FileFacts& f, const std::string& name) {
  switch (f.state) {
    case TargetState::Missing:
    case TargetState::File: return;
    case TargetState::ReadOnlyFile:
    case TargetState::Folder: engine::Refuse(name, errorAccessDenied);
    case TargetState::Locked: engine::Refuse(name, errorSharingViolation);
    case TargetState::Invalid: engine::Refuse(name, errorInvalidName);
    case TargetState::Link: engine::Refuse(name, errorReparsePoint);
  }
  engine::Refuse(name);
}

// The names of the folders a patch writes into, each folder read once.
class FolderNames {
public:
  // What the listing says of the name: absent (no need to look), a link, or
  // there. A folder that cannot be listed says "there" for every name, so
  // that each is looked at after all.
  enum class Listing { Absent, Link, There };
  Listing Of(const TFolder& folder, const std::string& folderKey, const std::string& name) {
    auto it = FListed.find(folderKey);
    if (it == FListed.end()) {
      Names names;
      std::vector<TFolder::Listed> listed;
      names.read = folder.List(listed);
      for (const TFolder::Listed& l : listed) names.keys.emplace(l.key, l.link);
      it = FListed.emplace(folderKey, std::move(names)).first;
    }
    const Names& n = it->second;
    if (!n.read) return Listing::There;
    const auto found = n.keys.find(NameKey(name));
    if (found == n.keys.end()) return Listing::Absent;
    return found->second ? Listing::Link : Listing::There;
  }

private:
  struct Names {
    bool read = false;
    std::map<std::string, bool> keys;  // name key -> a link
  };
  std::map<std::string, Names> FListed;
};

// A server may refuse to give a new file the access rights of the one it
// replaces (it does not know their accounts); the file then takes what
// every new file in that folder takes.
bool RightsRefused(SysError error) {
  return error == errorNotSupported || error == errorInvalidAcl || error == errorInvalidOwner ||
         error == errorInvalidSecurityDescriptor;
}

}  // namespace

void TFileTransaction::Add(const std::string& entry, int number, const TByteSource& bytes) {
  // Grown in place: MinGW-w64's GCC 12 crashes optimising push_back of these
  // across the whole installer.
  FRecord.entries.resize(FRecord.entries.size() + 1);
  Entry& e = FRecord.entries.back();
  e.number = number;
  e.name = entry;
  e.newSize = bytes.FinalSize();
  FPayloads.push_back(bytes);
}

void TFileTransaction::Commit(TProgressSink& progress) {
  uint64_t total = 0;
  // A delta's target is read whole before anything is written.
  for (const TByteSource& p : FPayloads) total += p.FinalSize() + kSwapWeight + (p.IsDelta() ? p.stored.oldSize : 0);
  progress.SetTotal(total + FUpdate.removeFiles.size() * kSwapWeight);
  Plan(progress);
  // Every file is in already.
  if (FRecord.entries.empty() && FRecord.newFolders.empty() && FRecord.removeFolders.empty()) return;
  try {
    Stage(progress);
    Swap(progress);
  } catch (...) {
    Undo();
    throw;
  }
  // Every target holds its new file: the patch stands whatever happens now.
  // Old files that cannot be removed yet are left, with the journal, to the
  // next run.
  TRecordedPatch done(FTree, FRecord);
  if (RemoveBackups() && done.RemoveOwnFolders()) try {
      done.RemoveUpdateFolders();
      Conclude();
    } catch (const EStreamError&) {
    }
}

// A rollback that cannot finish leaves the journal for the next run.
void TFileTransaction::Undo() {
  FOld.clear();
  if (!FJournalFile) return;
  try {
    TRecordedPatch undo(FTree, FRecord);
    undo.RollBack();
    if (undo.RemoveOwnFolders()) {
      undo.RemoveUpdateFolders();
      Conclude();
    }
  } catch (const EStreamError&) {
  }
}

// Every folder on the way to a target is a real folder of this tree, and no
// target is a link: nothing leads out of it.
void TFileTransaction::Plan(TProgressSink& progress) {
  FRecord.folder = FTree.Root().Identity();
  FRecord.token = FreshToken();
  for (const Entry& e : FRecord.entries)
    if (package::CheckEntryName(e.name).fault != package::EntryFault::None) engine::Refuse(e.name + ": not a safe name");
  FRecord.newFolders = update::FoldersToMake(FTree, FUpdate.newFolders);
  FolderNames present;
  std::vector<FileFacts> found;
  for (Entry& e : FRecord.entries) {
    const SplitPath target = Split(e.name);
    FileTraits traits;
    FileFacts f;
    // In a folder the patch makes, every target is new.
    if (!update::InsideMade(FRecord.newFolders, target.folder)) {
      const TFolder& folder = FTree.Open(target.folder);
      switch (present.Of(folder, package::EntryKey(target.folder), target.name)) {
        case FolderNames::Listing::Absent: break;  // missing without a look of its own
        case FolderNames::Listing::Link: f.state = TargetState::Link; break;
        case FolderNames::Listing::There: f = folder.Inspect(target.name, &traits); break;
      }
      RequireReplaceable(f, folder.Path() + target.name);
    }
    if (!CarriesRights(traits)) traits.rights.clear();
    traits.owner.clear();
    e.replaces = f.state == TargetState::File;
    e.oldSize = f.size;
    e.oldId = f.id;
    found.push_back(f);
    FLike.push_back(e.replaces ? &*FTraits.insert(std::move(traits)).first : nullptr);
  }
  PlanDrops(progress, found);
  FRecord.removeFolders = FUpdate.removeFolders;
  FRecord.byContent = TFileRecognition::NeededFor(FTree.Root(), found);
  FRecognition = TFileRecognition(FRecord.byContent);
  if (FRecord.byContent) RecognizeOldFiles();
  HoldOldFiles(progress);
}

// The files the update removes, after every payload's entry: each one the
// patch writes too is a package made wrong.
void TFileTransaction::PlanDrops(TProgressSink& progress, std::vector<FileFacts>& found) {
  std::set<std::string> written;
  for (const Entry& e : FRecord.entries) written.insert(package::EntryKey(e.name));
  for (const package::FileProof& proof : FUpdate.removeFiles)
    if (written.count(package::EntryKey(proof.name))) engine::Refuse(proof.name + ": both written and removed");
  const int first = FRecord.entries.empty() ? 0 : FRecord.entries.back().number + 1;
  const std::vector<update::Drop> drops = update::FilesToDrop(FTree, FUpdate.removeFiles, first);
  progress.Add((FUpdate.removeFiles.size() - drops.size()) * kSwapWeight);  // nothing to do for those
  for (const update::Drop& d : drops) {
    FRecord.entries.push_back(d.entry);
    FPayloads.emplace_back();
    FLike.push_back(nullptr);
    FDropSums.push_back(d.sum);
    found.push_back({TargetState::File, d.entry.oldId, d.entry.oldSize});
  }
}

// Where files are known by what they hold, each old file is read once now,
// through the handle that finds it still the file just looked at; a delta's
// target is read when it is held (HoldOldFiles).
void TFileTransaction::RecognizeOldFiles() {
  for (size_t i = 0; i < FRecord.entries.size(); ++i) {
    Entry& e = FRecord.entries[i];
    if (e.drops) {
      e.oldId = TFileRecognition::OfContent(FDropSums[i - (FRecord.entries.size() - FDropSums.size())]);
      continue;
    }
    if (!e.replaces || FPayloads[i].IsDelta()) continue;
    const SplitPath target = Split(e.name);
    TFile old;
    engine::Check(FTree.Open(target.folder).OpenFile(target.name, old), e.name + ": changed or in use");
    const FileFacts f = FRecognition.Facts(old);
    if (f.state != TargetState::File || f.size != e.oldSize || !f.id.Known())
      engine::Refuse(e.name + ": changed or in use");
    e.oldId = f.id;
  }
}

// Decoded against another version than its own, a delta makes a wrong file;
// so each delta's target must be the version it was made against, proven by
// its digest, or the new file already (a run that installed it), which is
// left as it is. Anything else fails the patch before it writes anything.
void TFileTransaction::HoldOldFiles(TProgressSink& progress) {
  FOld.resize(FRecord.entries.size());
  for (size_t i = FRecord.entries.size(); i-- > 0;) {
    if (!FPayloads[i].IsDelta()) continue;
    Entry& e = FRecord.entries[i];
    if (!e.replaces) engine::Refuse(e.name + ": no file to apply the delta to");
    const SplitPath target = Split(e.name);
    TFile held;
    engine::Check(FTree.Open(target.folder).OpenToRead(target.name, held), e.name + ": cannot be read");
    // Known by what it holds, the target is proven by the digest below.
    if (!FRecognition.ByContent() && held.Facts().id != e.oldId) engine::Refuse(e.name + ": changed or in use");
    TFileView bytes;
    engine::Check(held.MapReadOnly(bytes), e.name + ": cannot be read");
    switch (CompareOldFile(bytes, FPayloads[i], progress)) {
      case OldFileIs::TheOld:
        if (FRecognition.ByContent()) e.oldId = TFileRecognition::OfContent(FPayloads[i].stored.oldDigest);
        FOld[i] = std::move(held);
        break;
      case OldFileIs::TheNew: Drop(i, progress); break;
      case OldFileIs::Other: engine::Refuse(e.name + ": not the version the patch is made for");
    }
  }
}

// An entry with nothing to do: counted as done, and forgotten before the
// plan is written.
void TFileTransaction::Drop(size_t i, TProgressSink& progress) {
  progress.Add(FPayloads[i].FinalSize() + kSwapWeight);
  FRecord.entries.erase(FRecord.entries.begin() + static_cast<ptrdiff_t>(i));
  FPayloads.erase(FPayloads.begin() + static_cast<ptrdiff_t>(i));
  FLike.erase(FLike.begin() + static_cast<ptrdiff_t>(i));
  FOld.erase(FOld.begin() + static_cast<ptrdiff_t>(i));
}

void TFileTransaction::Append(const std::string& block) {
  FJournalFile.Append(block);
  FJournal += block;
}

void TFileTransaction::Stage(TProgressSink& progress) {
  // On disk before any folder of ours is made: a power cut after it leaves
  // a journal that names every folder the next run must remove.
  FJournal = journal::PlanBlock(FRecord);
  FTree.Root().CreateJournal(journal::kFileName, FJournal, FJournalFile);
  for (const std::string& folder : FRecord.newFolders) FTree.MakeFolder(folder);
  for (const std::string& folder : journal::OwnFolders(FRecord)) FTree.MakeOwn(folder);
  // The new files must be on disk before any target is swapped: with one flush
  // of the whole volume where it can be had, else each on its own, many at once.
  const bool byVolume = FTree.Root().CanFlushVolume();
  TFlushBatch flushes;
  for (size_t i = 0; i < FRecord.entries.size(); ++i)
    if (!FRecord.entries[i].drops) FRecord.entries[i].newId = WriteStaged(i, progress, byVolume ? nullptr : &flushes);
  // A rename over a target held open here would fail.
  FOld.clear();
  // A volume that could be opened for a flush may still refuse it: each
  // file is flushed after all.
  if (byVolume && FTree.Root().FlushVolume() != kNoError)
    for (const Entry& e : FRecord.entries) {
      if (e.drops) continue;
      const SplitPath staged = Split(journal::StagedName(FRecord, e));
      FTree.Open(staged.folder).FlushLater(staged.name, flushes);
    }
  flushes.Finish();
  Append(journal::StagedBlock(FRecord, FJournal));
  FRecord.stage = journal::Stage::Staged;
}

FileId TFileTransaction::WriteStaged(size_t i, TProgressSink& progress, TFlushBatch* flushes) {
  const SplitPath staged = Split(journal::StagedName(FRecord, FRecord.entries[i]));
  const TFolder& folder = FTree.Open(staged.folder);
  const FileTraits* like = FLike[i];
  FileTraits plain;
  TFileView old;
  if (FOld[i]) engine::Check(FOld[i].MapReadOnly(old), FRecord.entries[i].name + ": cannot be read");
  for (;;) try {
      TSha256 sum;
      TSha256* summed = FRecognition.ByContent() ? &sum : nullptr;
      FileId id;
      if (FOld[i]) {
        const std::unique_ptr<TInPlaceSource> bytes = DeltaInPlace(FPayloads[i], old, progress, summed);
        id = folder.WriteNewFileInPlace(staged.name, *bytes, FPayloads[i].Expected(), flushes, like);
      } else {
        const std::unique_ptr<TPieceSource> pieces = PayloadPieces(FPayloads[i], progress, summed);
        id = folder.WriteNewFile(staged.name, *pieces, FPayloads[i].Expected(), flushes, like);
      }
      return FRecognition.ByContent() ? TFileRecognition::OfContent(sum.Finish()) : id;
    } catch (const EFCreateError& e) {
      // Refused before any byte was taken from the pieces.
      if (!like || like->rights.empty() || !RightsRefused(e.ErrorCode())) throw;
      plain.attributes = like->attributes;
      like = &plain;
    }
}

// The old file gets its second name only now, right after a look through its
// own handle shows that it is still the file the plan found: a name made
// earlier could not be removed again while a program that took the file
// meanwhile holds it.
void TFileTransaction::KeepOldFile(Entry& e, const TFolder& folder, const std::string& name) {
  TFile old;
  engine::Check(folder.OpenFile(name, old), e.name + ": changed or in use");
  const SplitPath backup = Split(journal::BackupName(FRecord, e));
  const TFolder& bucket = FTree.Open(backup.folder);
  if (!FRecognition.ByContent()) {
    const FileFacts t = old.Facts();
    if (t.state != TargetState::File || t.id != e.oldId) engine::Refuse(e.name + ": changed or in use");
  }
  // Where no second name can be had (FAT, or a server that will not make
  // one), a copy made through the handle keeps the old file as well. Known
  // by number, the copy is another file: its number goes into the journal
  // before the target is swapped, so that nothing else is ever put back.
  if (old.LinkAs(bucket, backup.name) != kNoError) {
    e.backupId = old.CopyAs(bucket, backup.name);
    if (!FRecognition.ByContent()) Append(journal::KeptBlock(e, FJournal));
  }
  if (FRecognition.ByContent()) ProveKept(e, bucket, backup.name);
  FBackups.push_back(static_cast<size_t>(&e - FRecord.entries.data()));
}

// Known by what it holds, the old file is proven by what was kept of it, read
// back once made: nothing it did not hold may ever be put back. What was kept
// of a file changed meanwhile goes again.
void TFileTransaction::ProveKept(Entry& e, const TFolder& bucket, const std::string& name) {
  TFile kept;
  engine::Check(bucket.OpenFile(name, kept), e.name + ": cannot be kept");
  const FileFacts k = FRecognition.Facts(kept);
  if (k.state == TargetState::File && k.id == e.oldId) {
    e.backupId = e.oldId;
    return;
  }
  (void)kept.Delete();
  engine::Refuse(e.name + ": changed or in use");
}

void TFileTransaction::Swap(TProgressSink& progress) {
  std::set<std::string> swapped;
  for (Entry& e : FRecord.entries) {
    const SplitPath target = Split(e.name), staged = Split(journal::StagedName(FRecord, e));
    const TFolder& folder = FTree.Open(target.folder);
    const bool again = !swapped.insert(package::EntryKey(e.name)).second;
    if (e.replaces && !again) KeepOldFile(e, folder, target.name);
    if (e.drops) {
      RemoveTarget(e, folder, target.name);
      progress.Add(kSwapWeight);
      continue;
    }
    TFile file;
    engine::Check(FTree.Open(staged.folder).OpenFile(staged.name, file), e.name + ": cannot be replaced");
    if (FRecognition.Facts(file).id != e.newId) engine::Refuse(e.name + ": its new file was replaced");
    engine::Check(file.MoveTo(folder, target.name, e.replaces || again), e.name + ": cannot be replaced");
    progress.Add(kSwapWeight);
  }
  Append(journal::DoneBlock(FJournal));
  FRecord.stage = journal::Stage::Done;
}

// Through a handle that shows it is still the file kept: refused while
// another program holds it so that it cannot go, which fails the patch.
void TFileTransaction::RemoveTarget(const Entry& e, const TFolder& folder, const std::string& name) {
  TFile file;
  engine::Check(folder.OpenFile(name, file), e.name + ": cannot be removed");
  if (FRecognition.Facts(file).id != e.oldId) engine::Refuse(e.name + ": changed or in use");
  engine::Check(file.Delete(), e.name + ": cannot be removed");
}

// This run made every old file's second name in a folder of its own that
// nobody else may change, so it removes them without looking again beyond
// the handle: under Wine each look at a name that is gone reads the whole
// folder.
bool TFileTransaction::RemoveBackups() {
  bool all = true;
  for (size_t i : FBackups) {
    const SplitPath backup = Split(journal::BackupName(FRecord, FRecord.entries[i]));
    TFile file;
    all = FTree.Open(backup.folder).OpenFile(backup.name, file) == kNoError && file.Delete() == kNoError && all;
  }
  return all;
}

void TFileTransaction::Conclude() { FJournalFile.Remove(); }
