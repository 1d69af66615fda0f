// Compressed payloads and deltas (zstd's and diffs) through the apply engine
// on the simulated machine: a frame and a delta install their files byte for byte; a delta's
// target that is already the new file is left alone, so a second run changes
// nothing; a target of a third version, or a damaged frame, fails the patch
// with the folder as it was.
#include <gtest/gtest.h>

#include <zstd.h>

#include <random>
#include <string>
#include <vector>

#include "app/engine/PatchEngine.h"
#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/Sha256.h"
#include "platform/sim/SimFileSystem.h"
#include "tests/unit/support/ShiftedCode.h"
#include "tools/pack/os/ByteSource.h"
#include "tools/pack/payload/PayloadEncoder.h"
#include "tools/pack/payload/DiffEncoder.h"

namespace {

// Bytes that compress, different for each seed.
std::string Sample(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = random() % 16 == 0 ? static_cast<char>(random()) : "game data "[i % 10];
  return s;
}

// old with a few bytes changed here and there.
std::string Edited(std::string old) {
  for (size_t at = 100; at < old.size(); at += 4999) old[at] = static_cast<char>(old[at] ^ 0x5a);
  return old + "and a tail";
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// What the packer's record says of a payload: the stored bytes are kept in
// stored, which must outlive the source.
TByteSource Stored(const std::string& stored, package::Method method, const std::string& final) {
  TByteSource s{Bytes(stored), stored.size(), true, {}};
  s.stored.method = method;
  s.stored.storedSize = static_cast<uint32_t>(stored.size());
  s.stored.finalSize = static_cast<uint32_t>(final.size());
  s.stored.finalCrc = Crc32(0, final.data(), final.size());
  s.stored.hasDigest = true;
  s.stored.finalDigest = Sha256(final.data(), final.size());
  return s;
}

std::string Frame(const std::string& bytes) {
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
  return out;
}

struct Delta {
  std::string stored;
  TByteSource source;
};
std::string Converted(const std::string& file) {
  std::string out;
  pack::CompressWhole(pack::MemorySource(file.data(), file.size(), "file"), 3,
                      [&out](const void* d, size_t n) { out.append(static_cast<const char*>(d), n); }, {}, true);
  return out;
}

// A payload that turns old into now: a delta of either kind, or (ZstdX86)
// the whole new file.
Delta DeltaOf(const std::string& old, const std::string& now, package::Method method = package::Method::ZstdDelta) {
  if (method == package::Method::ZstdX86) {
    Delta d{Converted(now), {}};
    d.source = Stored(d.stored, method, now);
    return d;
  }
  Delta d{method == package::Method::Diff ? pack::MakeDiff(old, now, 3) : pack::MakeDelta(old, now, 3), {}};
  d.source = Stored(d.stored, method, now);
  d.source.stored.oldSize = static_cast<uint32_t>(old.size());
  d.source.stored.oldDigest = Sha256(old.data(), old.size());
  return d;
}

struct CountedProgress : TProgressSink {
  uint64_t total = 0, done = 0;
  void SetTotal(uint64_t t) override { total = t; }
  void Add(uint64_t d) override { done += d; }
};

class CompressedApply : public testing::Test {
protected:
  const std::string old = Sample(150000, 1), now = Edited(old);

  void SetUp() override {
    sim::ClearFiles();
    sim::AddFolder("C:\\Game\\bin");
    sim::AddFile("C:\\Game\\bin\\game.dll", old);
    sim::AddFile("C:\\Game\\readme.txt", "keep me");
  }
  void TearDown() override {
    sim::SetBetweenOperations({});
    sim::SetBeforeRename({});
    sim::SetNumbering(sim::Numbering::Lasting);
  }

  static void Apply(const std::vector<TPatchFile>& files, CountedProgress& progress) {
    ApplyPatch("C:\\Game\\", files, progress);
    EXPECT_EQ(progress.done, progress.total) << "the progress shown ends where it was to end";
  }
  static std::string At(const std::string& path) { return sim::FindEntry(path)->bytes; }
  // Cleared with the files by SetUp.
  void PowerCutsAreRecovered(sim::Numbering numbering, package::Method method);
};

TEST_F(CompressedApply, FramesAndDeltasInstallTheirFilesByteForByte) {
  const std::string added = Sample(3 << 20, 2);  // more than one piece of the stream
  const std::string frame = Frame(added);
  const std::string program = testcode::CallingCode(100000);
  const std::string converted = Converted(program);
  const Delta delta = DeltaOf(old, now);
  CountedProgress progress;
  Apply({{"bin\\game.dll", 0, delta.source},
         {"data.pak", 1, Stored(frame, package::Method::Zstd, added)},
         {"tool.exe", 2, Stored(converted, package::Method::ZstdX86, program)}},
        progress);
  EXPECT_TRUE(At("C:\\Game\\bin\\game.dll") == now);
  EXPECT_TRUE(At("C:\\Game\\data.pak") == added);
  EXPECT_TRUE(At("C:\\Game\\tool.exe") == program);
  EXPECT_EQ(At("C:\\Game\\readme.txt"), "keep me");
  EXPECT_EQ(sim::Children("C:\\Game").size(), 4u) << "nothing of the patch's own is left";
}

// The target is held against writers from the look that proves it until its
// new file is staged, and let go before the swap, whose rename over it an
// open handle would make fail.
TEST_F(CompressedApply, ADeltasTargetIsHeldUntilStagedAndLetGoBeforeTheSwap) {
  const Delta delta = DeltaOf(old, now);
  const sim::EntryRef target = sim::FindRef("C:\\Game\\bin\\game.dll");
  int mostReaders = 0, readersAtRename = -1;
  sim::SetBetweenOperations([&](long long) { mostReaders = std::max(mostReaders, target->readers); });
  sim::SetBeforeRename([&](const std::string&, const std::string&) {
    if (readersAtRename < 0) readersAtRename = target->readers;
    return true;
  });
  CountedProgress progress;
  Apply({{"bin\\game.dll", 0, delta.source}}, progress);
  EXPECT_EQ(mostReaders, 1);
  EXPECT_EQ(readersAtRename, 0);
  EXPECT_TRUE(At("C:\\Game\\bin\\game.dll") == now);
}

TEST_F(CompressedApply, ASecondRunAfterSuccessSucceedsAndChangesNothing) {
  const Delta delta = DeltaOf(old, now);
  CountedProgress first;
  Apply({{"bin\\game.dll", 0, delta.source}}, first);
  const auto after = sim::Snapshot();
  const uint64_t installed = sim::FindRef("C:\\Game\\bin\\game.dll")->id;
  CountedProgress second;
  Apply({{"bin\\game.dll", 0, delta.source}}, second);
  EXPECT_EQ(sim::Snapshot(), after);
  EXPECT_EQ(sim::FindRef("C:\\Game\\bin\\game.dll")->id, installed) << "not written again";
}

// The power fails after any file operation of a delta's patch: the target is
// never missing and never anything but the old or the new file, and the next
// run (which recovers first) installs the new one, leaving nothing of ours;
// also where files are known by what they hold (FAT, servers).
TEST_F(CompressedApply, APowerCutAnywhereIsRecoveredByTheNextRun) {
  for (const package::Method method : {package::Method::ZstdDelta, package::Method::Diff, package::Method::ZstdX86}) {
    for (const sim::Numbering numbering : {sim::Numbering::Lasting, sim::Numbering::ByEntry, sim::Numbering::Zero}) {
      SCOPED_TRACE(static_cast<int>(numbering));
      SCOPED_TRACE(static_cast<int>(method));
      PowerCutsAreRecovered(numbering, method);
    }
  }
}

void CompressedApply::PowerCutsAreRecovered(sim::Numbering numbering, package::Method method) {
  SetUp();
  sim::SetNumbering(numbering);
  const Delta delta = DeltaOf(old, now, method);
  const std::vector<TPatchFile> files = {{"bin\\game.dll", 0, delta.source}};
  const long long start = sim::FileOperationCount();
  CountedProgress clean;
  Apply(files, clean);
  const auto patched = sim::Snapshot();
  const long long operations = sim::FileOperationCount() - start;
  for (long long cut = 0; cut < operations; ++cut) {
    SCOPED_TRACE(cut);
    SetUp();
    sim::SetNumbering(numbering);
    sim::CutPowerAfter(cut);
    CountedProgress progress;
    EXPECT_ANY_THROW(ApplyPatch("C:\\Game\\", files, progress));
    sim::CutPowerAfter(-1);
    const sim::SimEntry* target = sim::FindEntry("C:\\Game\\bin\\game.dll");
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->bytes == old || target->bytes == now);
    CountedProgress again;
    Apply(files, again);
    EXPECT_EQ(sim::Snapshot(), patched);
  }
}

// Nothing is written for these: no journal, no folder of the patch's own,
// the target as it was.
TEST_F(CompressedApply, ATargetOfAnotherVersionOrADamagedPayloadChangesNothing) {
  const Delta delta = DeltaOf(old, now);
  const std::string third = Edited(now);
  std::string damagedFrame = Frame(now);
  damagedFrame[damagedFrame.size() / 2] ^= 0x40;
  Delta damagedDelta = DeltaOf(old, now);
  damagedDelta.stored[damagedDelta.stored.size() / 2] ^= 0x40;
  const Delta diff = DeltaOf(old, now, package::Method::Diff);
  Delta damagedDiff = DeltaOf(old, now, package::Method::Diff);
  damagedDiff.stored[damagedDiff.stored.size() - 3] ^= 0x40;
  const struct {
    const char* name;
    std::string target;
    TByteSource source;
    bool refusedUnwritten;  // before the journal: found by the look at the target
    long long freeSpace = -1;
  } cases[] = {
      {"a third version", third, delta.source, true},
      {"the old file's size, other bytes", Sample(old.size(), 9), delta.source, true},
      {"the new file's size, other bytes", Sample(now.size(), 9), delta.source, true},
      {"an empty file", "", delta.source, true},
      {"a damaged frame", old, Stored(damagedFrame, package::Method::Zstd, now), false},
      {"a damaged delta", old, damagedDelta.source, false},
      {"a third version under a diff", third, diff.source, true},
      {"a damaged diff", old, damagedDiff.source, false},
      {"no room for the delta's new file", old, delta.source, false, static_cast<long long>(now.size()) - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::FindEntry("C:\\Game\\bin\\game.dll")->bytes = c.target;
    sim::SetFreeSpace(c.freeSpace);
    const auto before = sim::Snapshot();
    // A delta's target is proven before the journal is written.
    size_t mostNames = 0;
    sim::SetBetweenOperations([&](long long) { mostNames = std::max(mostNames, sim::Children("C:\\Game").size()); });
    CountedProgress progress;
    EXPECT_THROW(ApplyPatch("C:\\Game\\", {{"bin\\game.dll", 0, c.source}, {"new.txt", 1, {Bytes(now), 3, {}}}},
                            progress),
                 Exception);
    EXPECT_EQ(sim::Snapshot(), before);
    sim::SetBetweenOperations({});
    if (c.refusedUnwritten) {
      EXPECT_EQ(mostNames, 2u) << "written to";
    }
    sim::SetFreeSpace(-1);
  }
}

TEST_F(CompressedApply, ADeltaForAMissingTargetIsRefusedBeforeAnythingIsWritten) {
  const Delta delta = DeltaOf(old, now);
  const auto before = sim::Snapshot();
  size_t mostNames = 0;
  sim::SetBetweenOperations([&](long long) { mostNames = std::max(mostNames, sim::Children("C:\\Game").size()); });
  CountedProgress progress;
  EXPECT_THROW(ApplyPatch("C:\\Game\\", {{"bin\\other.dll", 0, delta.source}}, progress), Exception);
  EXPECT_EQ(mostNames, 2u) << "written to";
  EXPECT_EQ(sim::Snapshot(), before);
}

}  // namespace
