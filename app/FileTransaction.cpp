#include "app/FileTransaction.h"

#include <algorithm>
#include <map>
#include <set>

#include "package/EntryName.h"
#include "platform/Exceptions.h"
#include "platform/FileOps.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"

namespace {

using journal::Entry;

// What a swap counts for in the progress shown, against the bytes written:
// with many small files the renames take as long as the writing.
constexpr uint64_t kSwapWeight = 64u << 10;
using journal::Record;

// What the patch will not do, for want of proof or because the system said
// no: the patch reports failure in its own words, never this message.
[[noreturn]] void Refuse(const std::string& what, uint32_t errorCode = 0) { throw EFCreateError(what, errorCode); }

void RequireReplaceable(const FileFacts& f, const std::string& path) {
  switch (f.state) {
    case TargetState::Missing:
    case TargetState::File: return;
    case TargetState::ReadOnlyFile:
    case TargetState::Folder: Refuse(path, errorAccessDenied);
    case TargetState::Locked: Refuse(path, errorSharingViolation);
    case TargetState::Invalid: Refuse(path, errorInvalidName);
    case TargetState::Link: Refuse(path, errorAccessDenied);
  }
  Refuse(path);
}

// One of the patch's own files or folders: none when a folder of its own
// that would hold it is not there (the run was cut short before it made it).
FileFacts InspectOwn(const std::string& path) {
  const FileFacts f = InspectFile(path);
  if (f.state != TargetState::Invalid) return f;
  const std::string folder = ExtractFilePath(path);
  if (folder.size() < 2 || folder.size() >= path.size()) return f;
  return InspectOwn(folder.substr(0, folder.size() - 1)).state == TargetState::Missing ? FileFacts() : f;
}

// Removes one of the patch's own files, once what is at its name is proven
// to be that file; a name already gone is fine.
template <class Proof>
void RemoveOwn(const std::string& path, Proof ours) {
  const FileFacts f = InspectOwn(path);
  if (f.state == TargetState::Missing) return;
  if (f.state != TargetState::File || !ours(f)) Refuse(path + ": not the file the journal recorded");
  if (!DeleteFileAt(path)) Refuse(path + ": cannot be removed");
}

// Before the journal recorded its identity, a staged file can only have been
// written by us up to its payload's size.
bool IsStagedFile(const Entry& e, const FileFacts& f) {
  return e.newId.Known() ? f.id == e.newId : f.size <= e.newSize;
}

// A kept old file is a second name of the old file itself or, on a volume
// without hard links, a copy of it; the journal does not hold a copy's
// identity, so one made by a run that was cut short is known by its size.
bool IsBackup(const Entry& e, const FileFacts& f) {
  return f.id == e.oldId || (e.backupId.Known() ? f.id == e.backupId : f.size == e.oldSize);
}

// Entries of the same target, in order: the first keeps the old file, and a
// later one replaces what an earlier one put there.
std::map<std::string, std::vector<size_t>> SameTargets(const Record& r) {
  std::map<std::string, std::vector<size_t>> groups;
  for (size_t i = 0; i < r.entries.size(); ++i) groups[package::EntryKey(r.entries[i].name)].push_back(i);
  return groups;
}

// The names of the folders a patch writes into, each folder read once.
class FolderNames {
public:
  // Whether the entry's file name may be in folder: true too when the folder
  // cannot be read, so that it is looked at after all.
  bool Holds(const std::string& folder, const std::string& entry) {
    auto it = FListed.find(folder);
    if (it == FListed.end()) {
      Listing listing;
      listing.read = ListFolder(folder, listing.keys);
      std::sort(listing.keys.begin(), listing.keys.end());
      it = FListed.emplace(folder, std::move(listing)).first;
    }
    const Listing& l = it->second;
    return !l.read || std::binary_search(l.keys.begin(), l.keys.end(), NameKey(package::EntryComponents(entry).back()));
  }

private:
  struct Listing {
    bool read = false;
    std::vector<std::string> keys;
  };
  std::map<std::string, Listing> FListed;
};

bool IsFile(const FileFacts& f) {
  // Held open by another program, it is still the file it was.
  return f.state == TargetState::File || f.state == TargetState::Locked;
}

// The target as the plan found it: its old file (or the kept copy of it, put
// back), or nothing.
bool HoldsOldFile(const Entry& first, const FileFacts& t, const FileFacts& backup) {
  if (!first.replaces) return t.state == TargetState::Missing;
  if (!IsFile(t)) return false;
  if (t.id == first.oldId || (first.backupId.Known() && t.id == first.backupId)) return true;
  return !first.backupId.Known() && backup.state == TargetState::Missing && t.size == first.oldSize;
}

bool HoldsNewFile(const Record& r, const std::vector<size_t>& group, const FileFacts& t) {
  if (!IsFile(t)) return false;
  for (size_t i : group)
    if (r.entries[i].newId.Known() && t.id == r.entries[i].newId) return true;
  return false;
}

}  // namespace

void TFileTransaction::Add(const std::string& entry, int number, const unsigned char* data, size_t size,
                           ExpectedContent expected) {
  // Grown in place: MinGW-w64's GCC 12 crashes optimising push_back of these
  // across the whole installer.
  FRecord.entries.resize(FRecord.entries.size() + 1);
  Entry& e = FRecord.entries.back();
  e.number = number;
  e.name = entry;
  e.newSize = size;
  FPayloads.resize(FPayloads.size() + 1);
  FPayloads.back() = {data, size, expected};
}

void TFileTransaction::Commit() {
  uint64_t total = 0;
  for (const Payload& p : FPayloads) total += p.size + kSwapWeight;
  SetProgressTotal(total);
  Plan();
  try {
    Stage();
    Swap();
  } catch (...) {
    // A rollback that cannot finish leaves the journal for the next run.
    if (FJournalWritten) try {
        RollBack(FRecord);
        if (RemoveFolders(FFolders)) Conclude();
      } catch (...) {
      }
    throw;
  }
  // Every target holds its new file: the patch stands whatever happens now.
  // Old files that cannot be removed yet are left, with the journal, to the
  // next run.
  if (RemoveBackups() && RemoveFolders(FFolders)) try {
      Conclude();
    } catch (...) {
    }
}

// This run made every old file's second name and renamed every staged file
// away, so it removes them without looking again: under Wine each look at a
// name that is gone reads the whole folder.
bool TFileTransaction::RemoveBackups() {
  bool all = true;
  for (size_t i : FBackups) all = DeleteFileAt(Path(journal::BackupName(FRecord, FRecord.entries[i]))) && all;
  return all;
}

void TFileTransaction::Recover() {
  std::string bytes;
  switch (ReadSmallFile(JournalPath(), journal::kMaxBytes, bytes)) {
    case SmallFile::Missing: return;
    case SmallFile::Unreadable: Refuse(JournalPath() + ": unreadable");
    case SmallFile::Read: break;
  }
  Record r;
  switch (journal::Parse(bytes, r)) {
    case journal::Reading::Damaged: Refuse(JournalPath() + ": damaged");
    case journal::Reading::Unstarted: Conclude(); return;
    case journal::Reading::Read: break;
  }
  FileId here;
  if (!FolderIdentity(FFolder, here) || here != r.folder) Refuse(JournalPath() + ": written in another folder");
  CheckFolders(r);
  const std::vector<std::string> own = OwnFoldersPresent(r);
  if (r.stage == journal::Stage::Done)
    Finish(r);
  else
    RollBack(r);
  if (!RemoveFolders(own)) Refuse(JournalPath() + ": a folder of its own holds other files");
  Conclude();
}

// The folders of the patch's own that are there, each a real folder: a
// junction or link in their place could lead the removal of its files out of
// the product's folder.
std::vector<std::string> TFileTransaction::OwnFoldersPresent(const Record& r) const {
  std::vector<std::string> present;
  for (const std::string& folder : journal::OwnFolders(r)) {
    const FileFacts f = InspectOwn(Path(folder));
    if (f.state == TargetState::Missing) continue;
    if (f.state != TargetState::Folder) Refuse(Path(folder) + ": not the folder the patch made");
    present.push_back(folder);
  }
  return present;
}

// Innermost first; every one tried.
bool TFileTransaction::RemoveFolders(const std::vector<std::string>& folders) {
  bool all = true;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) all = RemoveEmptyFolder(Path(*it)) && all;
  return all;
}

// Every folder on the way to a target is a real folder of this tree: no
// junction or symbolic link leads out of it.
void TFileTransaction::CheckFolders(const Record& r) const {
  std::set<std::string> checked;
  for (const Entry& e : r.entries) {
    std::string folder;
    const std::vector<std::string> parts = package::EntryComponents(e.name);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      folder += parts[i] + '\\';
      FileId id;
      if (checked.insert(package::EntryKey(folder)).second && !FolderIdentity(Path(folder), id))
        Refuse(Path(folder), errorPathNotFound);
    }
  }
}

void TFileTransaction::Plan() {
  if (!FolderIdentity(FFolder, FRecord.folder)) Refuse(FFolder + ": no folder");
  FRecord.token = FreshToken();
  for (const Entry& e : FRecord.entries)
    if (package::CheckEntryName(e.name).fault != package::EntryFault::None) Refuse(e.name + ": not a safe name");
  CheckFolders(FRecord);
  FolderNames present;
  for (Entry& e : FRecord.entries) {
    // A name the folder does not hold is missing without a look of its own.
    FileTraits traits;
    const FileFacts f = present.Holds(Path(package::EntryFolder(e.name)), e.name) ? InspectFile(Path(e.name), &traits)
                                                                                   : FileFacts();
    RequireReplaceable(f, Path(e.name));
    e.replaces = f.state == TargetState::File;
    e.oldSize = f.size;
    e.oldId = f.id;
    if (e.replaces && !f.id.Known()) Refuse(Path(e.name) + ": no identity");
    FLike.push_back(e.replaces ? &*FTraits.insert(std::move(traits)).first : nullptr);
  }
}

void TFileTransaction::Stage() {
  // Made durable with the next block, before any target changes: lost to a
  // power cut before that, it leaves new files that changed nothing.
  CreateSmallFile(JournalPath(), journal::PlanBlock(FRecord));
  FJournalWritten = true;
  for (const std::string& folder : journal::OwnFolders(FRecord)) {
    CreateFolder(Path(folder));
    FFolders.push_back(folder);
  }
  // The new files must be on disk before any target is swapped: with one flush
  // of the whole volume where it can be had, else each on its own, many at once.
  const bool byVolume = FlushVolumeOf(FFolder);
  TFlushBatch flushes;
  for (size_t i = 0; i < FRecord.entries.size(); ++i) {
    Entry& e = FRecord.entries[i];
    const std::string staged = Path(journal::StagedName(FRecord, e));
    const Payload& p = FPayloads[i];
    e.newId = WriteNewFile(staged, p.data, p.size, p.expected, byVolume ? nullptr : &flushes, FLike[i]);
  }
  flushes.Finish();
  if (byVolume && !FlushVolumeOf(FFolder)) Refuse(FFolder + ": the new files cannot be made durable");
  AppendDurably(JournalPath(), journal::StagedBlock(FRecord));
  FRecord.stage = journal::Stage::Staged;
}

// The old file gets its second name only now, right after a look shows that
// no other program holds it: a name made earlier could not be removed again
// while a program that took the file meanwhile holds it.
void TFileTransaction::Swap() {
  std::set<std::string> swapped;
  for (Entry& e : FRecord.entries) {
    const std::string staged = Path(journal::StagedName(FRecord, e)), target = Path(e.name);
    const bool again = !swapped.insert(package::EntryKey(e.name)).second;
    if (e.replaces && !again) {
      const FileFacts t = InspectFile(target);
      if (t.state != TargetState::File || t.id != e.oldId) Refuse(target + ": changed or in use");
      e.backupId = KeepCopy(target, Path(journal::BackupName(FRecord, e)));
      FBackups.push_back(static_cast<size_t>(&e - FRecord.entries.data()));
    }
    if (!(e.replaces || again ? ReplaceWith(staged, target) : RenameFile(staged, target)))
      Refuse(target + ": cannot be replaced");
    AddProgress(kSwapWeight);
  }
  AppendDurably(JournalPath(), journal::DoneBlock());
  FRecord.stage = journal::Stage::Done;
}

void TFileTransaction::Finish(const Record& r) {
  for (const auto& group : SameTargets(r)) {
    const Entry& first = r.entries[group.second.front()];
    if (first.replaces)
      RemoveOwn(Path(journal::BackupName(r, first)), [&](const FileFacts& f) { return IsBackup(first, f); });
    for (size_t i : group.second) {
      const Entry& e = r.entries[i];
      RemoveOwn(Path(journal::StagedName(r, e)), [&](const FileFacts& f) { return IsStagedFile(e, f); });
    }
  }
}

// Newest first, as the swaps went, and every target tried: one that cannot be
// put back now (another program holds it) keeps none of the others new. The
// journal then stays, and the next run puts back what is left.
void TFileTransaction::RollBack(const Record& r) {
  const auto groups = SameTargets(r);
  std::vector<const std::vector<size_t>*> newestFirst;
  for (const auto& group : groups) newestFirst.push_back(&group.second);
  std::sort(newestFirst.begin(), newestFirst.end(),
            [](const std::vector<size_t>* a, const std::vector<size_t>* b) { return a->back() > b->back(); });
  bool complete = true;
  for (const std::vector<size_t>* group : newestFirst) try {
      RollBackTarget(r, *group);
    } catch (...) {
      complete = false;
    }
  if (!complete) Refuse(JournalPath() + ": not every target could be put back yet");
}

void TFileTransaction::RollBackTarget(const Record& r, const std::vector<size_t>& group) {
  const Entry& first = r.entries[group.front()];
  const std::string target = Path(first.name), backup = Path(journal::BackupName(r, first));
  const FileFacts t = InspectFile(target);
  FileFacts b = first.replaces ? InspectOwn(backup) : FileFacts();
  if (!HoldsOldFile(first, t, b)) {
    if (!HoldsNewFile(r, group, t)) Refuse(target + ": neither the old nor a new file");
    const bool restored =
        first.replaces ? b.state == TargetState::File && IsBackup(first, b) && ReplaceWith(backup, target)
                       : DeleteFileAt(target);
    if (!restored) Refuse(target + ": cannot be put back");
    b = FileFacts();
  }
  for (size_t i : group) {
    const Entry& e = r.entries[i];
    RemoveOwn(Path(journal::StagedName(r, e)), [&](const FileFacts& f) { return IsStagedFile(e, f); });
  }
  if (b.state != TargetState::Missing)
    RemoveOwn(backup, [&](const FileFacts& f) { return IsBackup(first, f); });
}

void TFileTransaction::Conclude() {
  if (!DeleteFileAt(JournalPath())) Refuse(JournalPath() + ": cannot be removed");
}
