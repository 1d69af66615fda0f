#include <memory>
#include <vector>

#include "app/engine/PatchEngine.h"
#include "app/Uformmain.h"
#include "package/PackageFormat.h"
#include "package/payload/PayloadDecoder.h"
#include "package/payload/PayloadStorage.h"
#include "platform/Exceptions.h"
#include "platform/Forms.h"
#include "platform/Resources.h"

namespace {

// The package is not what its packer wrote: nothing of it may be written.
[[noreturn]] void Damaged(const std::string& what) { throw Exception(what + ": damaged"); }

// What the packer recorded of the payloads: how each is stored and what it
// installs. A package without the record (an older packer's, or one linked
// by hand) is written as it is, unchecked.
struct StorageRecord {
  bool recorded = false;
  std::vector<package::PayloadStorage> slots;
};

StorageRecord ReadStorageRecord() {
  StorageRecord record;
  const void* data;
  size_t size;
  if (!FindModuleResource(package::kSumsName, package::kSumsType, &data, &size)) return record;
  if (!package::DecodePayloadStorage(data, size, record.slots)) Damaged(package::kSumsName);
  record.recorded = true;
  return record;
}

// A payload of another size than recorded, or one the record does not know,
// is damage as much as a wrong sum. A delta's frame is looked at now, while
// nothing is written yet; every other payload shows damage as it is staged.
TByteSource SourceFor(const StorageRecord& record, int number, const TResourceStream& payload) {
  const unsigned char* data = payload.Memory();
  if (!record.recorded) return {data, payload.Size()};
  const size_t n = static_cast<size_t>(number);
  if (n >= record.slots.size() || !record.slots[n].Packed() || record.slots[n].storedSize != payload.Size())
    Damaged(package::PayloadName(number));
  const package::PayloadStorage& s = record.slots[n];
  if (package::IsDelta(s.method)) package::CheckDelta(s.method, data, payload.Size(), s.finalSize);
  return {data, payload.Size(), true, s};
}

// The payload whose bytes install entry i: its own, or the earlier one that
// the record says holds the same file (the record's reader proved that one
// earlier, stored itself, and of the same size and sums).
int StoredAs(const StorageRecord& record, int i) {
  const size_t n = static_cast<size_t>(i);
  if (!record.recorded || n >= record.slots.size() || record.slots[n].method != package::Method::Same) return i;
  return static_cast<int>(record.slots[n].storedSize);
}

// Every payload the record knows is one the script writes: a record with
// more was written for another script.
void RequireAllRecordedWritten(const StorageRecord& record, size_t written) {
  size_t packed = 0;
  for (const package::PayloadStorage& s : record.slots) packed += s.Packed() ? 1u : 0u;
  if (packed != written) Damaged(package::kScriptName);
}

}  // namespace

void TFormMain::actStartExecute() {
  actStart->SetEnabled(false);  // a patch is applied at most once per run
  actCancel->SetEnabled(false);
  switch (FPatchType) {
    case 0: ApplyNoPatch(); break;
    case package::kPatchTypeResource: ApplyResourcePatch(); break;
    default: break;
  }
  actCancel->SetEnabled(true);
}

namespace {

// The window's progress, fed from the patch's own thread.
class TWindowProgress : public TProgressSink {
public:
  void SetTotal(uint64_t total) override { SetProgressTotal(total); }
  void Add(uint64_t done) override { AddProgress(done); }
};

// On the work's own thread: the window reads nothing of it meanwhile, and
// takes no input that could change the list. A damaged package is found
// before anything of the folder is touched, also before the recovery.
void ApplyPayloads(const std::string& folder, const TStringList& outFiles, const FolderPlace* shown,
                   const package::UpdateScript& update) {
  const StorageRecord record = ReadStorageRecord();
  // Payloads are views of the loaded program: they stay open until the
  // patch stands, without a copy. Each is decoded and summed while it is
  // staged.
  std::vector<std::unique_ptr<TResourceStream>> payloads;
  std::vector<TPatchFile> files;
  for (int i = 0; i < outFiles.Count(); ++i) {
    const std::string entry = outFiles[i];
    if (entry.empty()) continue;  // no payload, but the number stays taken
    const int stored = StoredAs(record, i);
    payloads.push_back(std::make_unique<TResourceStream>(package::PayloadName(stored), package::kPayloadType));
    files.push_back({entry, i, SourceFor(record, stored, *payloads.back())});
  }
  if (record.recorded) RequireAllRecordedWritten(record, payloads.size());
  TWindowProgress progress;
  ApplyPatch(folder, files, progress, shown, update);
}

}  // namespace

// Every payload lands or nothing changes: a patch that stopped halfway would
// leave the product broken and could not be retried safely. What an earlier
// run left unfinished in the folder is settled first. The disk is left to a
// thread of its own, so that the window never stops answering.
void TFormMain::ApplyResourcePatch() {
  try {
    const std::string folder = edtTargetDir->Text();
    // The window fills the field only through ShowTargetDir. A folder that
    // was not there when shown, and is there now, was not what the user saw
    // either: someone made it, or a junction on the way to it, meanwhile.
    const bool noted = FShown.noted && folder == FShown.text;
    if (noted && FShown.located != kNoError) throw EFCreateError(folder, FShown.located);
    if (!FUpdateFault.empty()) Damaged(FUpdateFault);
    RunBusy(*this, [&] { ApplyPayloads(folder, *FOutFiles, noted ? &FShown.place : nullptr, FUpdate); });
  } catch (...) {
    ShowMessage("修正に失敗しました");
    return;
  }
  ShowMessage("修正処理が正常に終了しました");
  actCancel->SetCaption("終了(&X)");
}
