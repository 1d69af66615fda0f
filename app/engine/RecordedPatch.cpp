#include "app/engine/RecordedPatch.h"

#include <algorithm>
#include <map>

#include "app/engine/Refusal.h"
#include "package/EntryName.h"
#include "platform/Exceptions.h"

namespace {

using journal::Entry;

bool IsFile(const FileFacts& f) {
  // Held open by another program, it is still the file it was.
  return f.state == TargetState::File || f.state == TargetState::Locked;
}

// Before the journal recorded its identity, a staged file can only have been
// written by us up to its payload's size.
bool IsStagedFile(const Entry& e, const FileFacts& f) {
  return IsFile(f) && (e.newId.Known() ? f.id == e.newId : f.size <= e.newSize);
}

// A kept old file is a second name of the old file itself or, on a volume
// without hard links, a copy of it, whose identity the journal took before
// its target was swapped. Nothing else is ever taken for one: a file of the
// same size put at its name is someone else's.
bool IsBackup(const Entry& e, const FileFacts& f) {
  return IsFile(f) && (f.id == e.oldId || (e.backupId.Known() && f.id == e.backupId));
}

// The target as the plan found it: its old file (or the kept copy of it, put
// back), or nothing.
bool HoldsOldFile(const Entry& first, const FileFacts& t) {
  return first.replaces ? IsBackup(first, t) : t.state == TargetState::Missing;
}

// A file the patch removes is new once it is gone.
bool HoldsNewFile(const journal::Record& r, const std::vector<size_t>& group, const FileFacts& t) {
  if (r.entries[group.front()].drops) return t.state == TargetState::Missing;
  if (!IsFile(t)) return false;
  for (size_t i : group)
    if (r.entries[i].newId.Known() && t.id == r.entries[i].newId) return true;
  return false;
}

}  // namespace

FileFacts TRecordedPatch::Look(const std::string& relative) {
  const SplitPath at = Split(relative);
  return FRecognition.Look(FTree.OpenIfThere(at.folder), at.name);
}

void TRecordedPatch::Group() {
  std::map<std::string, size_t> byTarget;
  FGroups.clear();
  for (size_t i = 0; i < FRecord.entries.size(); ++i) {
    const auto found = byTarget.emplace(package::EntryKey(FRecord.entries[i].name), FGroups.size());
    if (found.second) FGroups.emplace_back();
    FGroups[found.first->second].push_back(i);
  }
}

// The own files of a target's entries that are there, each proven ours;
// the kept old file too unless it is to be put back.
void TRecordedPatch::AddOwnFiles(Plan& plan, bool keepBackup, bool anyBackup) {
  const std::vector<size_t>& group = FGroups[plan.group];
  const Entry& first = FRecord.entries[group.front()];
  if (first.replaces && !keepBackup) {
    const std::string backup = journal::BackupName(FRecord, first);
    const FileFacts b = Look(backup);
    if (b.state != TargetState::Missing) {
      if (!anyBackup && !IsBackup(first, b)) engine::Refuse(backup + ": not the file the journal recorded");
      plan.ownFiles.push_back({backup, group.front(), true, anyBackup});
    }
  }
  for (size_t i : group) {
    const std::string staged = journal::StagedName(FRecord, FRecord.entries[i]);
    const FileFacts s = Look(staged);
    if (s.state == TargetState::Missing) continue;
    if (!IsStagedFile(FRecord.entries[i], s)) engine::Refuse(staged + ": not the file the journal recorded");
    plan.ownFiles.push_back({staged, i, false, false});
  }
}

// A target that holds neither its old file nor a new one, with no old file
// of ours to put back, was never swapped (its old file is kept before the
// swap and stays until the patch stands) or was put back already: another
// program changed it, and it is left as it is.
TRecordedPatch::Plan TRecordedPatch::AssessRollBack(size_t groupIndex) {
  const std::vector<size_t>& group = FGroups[groupIndex];
  const Entry& first = FRecord.entries[group.front()];
  const FileFacts t = Look(first.name);
  const FileFacts b = first.replaces ? Look(journal::BackupName(FRecord, first)) : FileFacts();
  Plan plan{groupIndex, TargetAction::None, {}};
  if (first.drops && t.state == TargetState::Missing && b.state == TargetState::Missing) return plan;  // gone before it was kept
  if (HoldsOldFile(first, t)) {
    AddOwnFiles(plan, false, true);
  } else if (HoldsNewFile(FRecord, group, t)) {
    if (first.replaces && !IsBackup(first, b)) engine::Refuse(first.name + ": its old file is not there to put back");
    plan.action = first.replaces ? TargetAction::PutBack : TargetAction::RemoveNew;
    AddOwnFiles(plan, first.replaces, false);
  } else if (b.state == TargetState::Missing) {
    AddOwnFiles(plan, false, false);
  } else {
    engine::Refuse(first.name + ": neither the old nor a new file");
  }
  return plan;
}

std::vector<TRecordedPatch::Plan> TRecordedPatch::Assess(bool finishing) {
  Group();
  std::vector<Plan> plans;
  for (size_t g = 0; g < FGroups.size(); ++g) {
    if (!finishing) {
      plans.push_back(AssessRollBack(g));
      continue;
    }
    Plan plan{g, TargetAction::None, {}};
    AddOwnFiles(plan, false, false);
    plans.push_back(std::move(plan));
  }
  // Newest first, as the swaps went.
  std::sort(plans.begin(), plans.end(),
            [&](const Plan& a, const Plan& b) { return FGroups[a.group].back() > FGroups[b.group].back(); });
  return plans;
}

void TRecordedPatch::RollBack() {
  const std::vector<Plan> plans = Assess(false);
  bool complete = true;
  for (const Plan& plan : plans) try {
      Act(plan);
    } catch (const EStreamError&) {
      complete = false;
    }
  if (!complete) engine::Refuse("not every target could be put back yet");
}

void TRecordedPatch::Finish() {
  for (const Plan& plan : Assess(true)) Act(plan);
}

void TRecordedPatch::Act(const Plan& plan) {
  const std::vector<size_t>& group = FGroups[plan.group];
  if (plan.action == TargetAction::PutBack) PutBack(group);
  if (plan.action == TargetAction::RemoveNew) RemoveNew(group);
  for (const OwnFile& own : plan.ownFiles) RemoveOwn(own);
}

// The kept old file goes back over the target, proven again through the
// handle that moves it.
void TRecordedPatch::PutBack(const std::vector<size_t>& group) {
  const Entry& first = FRecord.entries[group.front()];
  const SplitPath backup = Split(journal::BackupName(FRecord, first)), target = Split(first.name);
  TFile file;
  engine::Check(FTree.Open(backup.folder).OpenFile(backup.name, file), first.name + ": cannot be put back");
  if (!IsBackup(first, FRecognition.Facts(file))) engine::Refuse(first.name + ": its old file was replaced");
  engine::Check(file.MoveTo(FTree.Open(target.folder), target.name, true), first.name + ": cannot be put back");
}

void TRecordedPatch::RemoveNew(const std::vector<size_t>& group) {
  const SplitPath target = Split(FRecord.entries[group.front()].name);
  TFile file;
  engine::Check(FTree.Open(target.folder).OpenFile(target.name, file), target.name + ": cannot be removed");
  if (!HoldsNewFile(FRecord, group, FRecognition.Facts(file))) engine::Refuse(target.name + ": not the patch's new file");
  engine::Check(file.Delete(), target.name + ": cannot be removed");
}

// One of the patch's own files, proven again through the handle that
// removes it; a name already gone is fine.
void TRecordedPatch::RemoveOwn(const OwnFile& own) {
  const std::string& relative = own.relative;
  const SplitPath at = Split(relative);
  const TFolder* folder = FTree.OpenIfThere(at.folder);
  if (!folder) return;
  TFile file;
  const SysError opened = folder->OpenFile(at.name, file);
  if (opened == errorFileNotFound) return;
  engine::Check(opened, relative + ": cannot be removed");
  const Entry& e = FRecord.entries[own.entry];
  if (!own.anything) {
    const FileFacts f = FRecognition.Facts(file);
    if (!(own.backup ? IsBackup(e, f) : IsStagedFile(e, f)))
      engine::Refuse(relative + ": not the file the journal recorded");
  }
  engine::Check(file.Delete(), relative + ": cannot be removed");
}

void TRecordedPatch::RemoveUpdateFolders() {
  const bool finished = FRecord.stage == journal::Stage::Done;
  std::vector<std::string> folders = finished ? FRecord.removeFolders : FRecord.newFolders;
  if (!finished) std::reverse(folders.begin(), folders.end());  // inside ones first
  for (const std::string& folder : folders)
    if (FTree.OpenIfThere(folder)) (void)FTree.Remove(folder);
}

bool TRecordedPatch::RemoveOwnFolders() {
  const std::vector<std::string> folders = journal::OwnFolders(FRecord);
  bool all = true;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (!FTree.OpenIfThere(*it)) continue;
    all = FTree.Remove(*it) == kNoError && all;
  }
  return all;
}
