// The journal reader over any bytes: a journal is found in a folder that
// others may write to. Whatever it accepts names only files inside its own
// folder, and reads back the same once written again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/engine/PatchJournal.h"
#include "package/EntryName.h"
#include "tests/fuzz/targets/FuzzCheck.h"

namespace {

bool InsideTheFolder(const std::string& name) {
  return package::CheckEntryName(name).fault == package::EntryFault::None && !name.empty();
}

std::string Written(const journal::Record& r) {
  std::string bytes = journal::PlanBlock(r);
  if (r.stage == journal::Stage::Planned) return bytes;
  bytes += journal::StagedBlock(r, bytes);
  for (const journal::Entry& e : r.entries)
    if (e.backupId.Known()) bytes += journal::KeptBlock(e, bytes);
  if (r.stage == journal::Stage::Done) bytes += journal::DoneBlock(bytes);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = fuzz::Bytes(data, size);
  journal::Record r;
  if (journal::Parse(bytes, r) != journal::Reading::Read) return 0;
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const journal::Entry& e = r.entries[i];
    FUZZ_CHECK(InsideTheFolder(e.name));
    FUZZ_CHECK(i == 0 || e.number > r.entries[i - 1].number);
    // The entry's own files lie beside it, under names no entry can have.
    for (const std::string& own : {journal::StagedName(r, e), journal::BackupName(r, e)}) {
      FUZZ_CHECK(own.compare(0, package::EntryFolder(e.name).size(), package::EntryFolder(e.name)) == 0);
      FUZZ_CHECK(package::CheckEntryName(own).fault == package::EntryFault::OwnName);
    }
    FUZZ_CHECK(r.stage == journal::Stage::Planned || e.newId.Known());
    FUZZ_CHECK(e.replaces || !e.backupId.Known());
  }
  journal::Record again;
  FUZZ_CHECK(journal::Parse(Written(r), again) == journal::Reading::Read);
  FUZZ_CHECK(Written(again) == Written(r));
  return 0;
}
