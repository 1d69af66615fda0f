#include "platform/FileTransaction.h"

#include "platform/Exceptions.h"
#include "platform/FileOps.h"
#include "platform/SysUtils.h"

namespace {

// The target's state, when it is one that can be written. A refusal carries
// the code the system gives for creating such a file.
TargetState RequireWritable(const std::string& target) {
  const TargetState state = QueryTarget(target);
  switch (state) {
    case TargetState::Missing:
    case TargetState::File: return state;
    case TargetState::ReadOnlyFile: throw EFCreateError(target, errorAccessDenied);
    case TargetState::Folder: throw EFCreateError(target, errorAccessDenied);
    case TargetState::Locked: throw EFCreateError(target, errorSharingViolation);
    case TargetState::Invalid: throw EFCreateError(target, errorPathNotFound);
  }
  throw EFCreateError(target, 0);
}

}  // namespace

TFileTransaction::~TFileTransaction() { RemoveLeftovers(); }

void TFileTransaction::Stage(const std::string& target, const unsigned char* data, size_t size) {
  Entry e;
  e.wasMissing = RequireWritable(target) == TargetState::Missing;
  e.target = target;
  e.temp = WriteTempFile(ExtractFilePath(target), data, size);
  FEntries.push_back(std::move(e));
}

void TFileTransaction::Commit() {
  try {
    for (Entry& e : FEntries) Swap(e);
  } catch (...) {
    RollBack();
    throw;
  }
  for (Entry& e : FEntries)
    if (!e.backup.empty() && DeleteFileAt(e.backup)) e.backup.clear();
}

void TFileTransaction::Swap(Entry& e) {
  // A target that was missing when its content was staged mostly still is:
  // the rename, which never replaces, finds that out without a look-up of its
  // own (under Wine each look-up of a missing name reads the whole folder).
  if (!e.wasMissing || !RenameFile(e.temp, e.target)) SwapKeepingBackup(e);
  e.temp.clear();
  e.swapped = true;
}

void TFileTransaction::SwapKeepingBackup(Entry& e) {
  if (RequireWritable(e.target) == TargetState::File) {
    const std::string backup = FreeBackupName(e.target);
    if (!RenameFile(e.target, backup)) throw EFCreateError(e.target, 0);
    e.backup = backup;
  }
  if (!RenameFile(e.temp, e.target)) {
    if (!e.backup.empty() && RenameFile(e.backup, e.target)) e.backup.clear();
    throw EFCreateError(e.target, 0);
  }
}

// A name beside path that nothing uses yet, for the old content. The search
// goes on from the last number taken: starting again at 0 for every file
// would cost a patch of n replaced files n * n / 2 look-ups.
std::string TFileTransaction::FreeBackupName(const std::string& path) {
  for (;; ++FNextBackup) {
    const std::string candidate = ExtractFilePath(path) + "~pelkor" + IntToStr(FNextBackup) + ".bak";
    if (QueryTarget(candidate) == TargetState::Missing) return candidate;
  }
}

void TFileTransaction::RollBack() {
  // Newest first, so that a name staged twice gets its original content back.
  for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
    if (!it->swapped) continue;
    DeleteFileAt(it->target);
    if (!it->backup.empty() && RenameFile(it->backup, it->target)) it->backup.clear();
    it->swapped = false;
  }
}

void TFileTransaction::RemoveLeftovers() {
  // A backup still here after a failure holds an original that could not be
  // put back: it stays, since removing it would lose the user's file.
  for (Entry& e : FEntries)
    if (!e.temp.empty()) DeleteFileAt(e.temp);
  FEntries.clear();
}
