// Pressing the start button: every payload lands, or the folder stays as it was.
#include <gtest/gtest.h>

#include "package/PackageFormat.h"
#include "package/payload/PayloadStorage.h"
#include "package/payload/PayloadSums.h"
#include "platform/Crc32.h"
#include "platform/Sha256.h"
#include "platform/sim/SimBusyWork.h"
#include "platform/sim/SimForms.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimResources.h"
#include "tests/unit/support/InstallerWorld.h"
#include "tools/pack/payload/PayloadEncoder.h"

namespace {

using namespace testworld;

const char kSuccess[] = "修正処理が正常に終了しました";
const char kFailure[] = "修正に失敗しました";
const char kTarget[] = "C:\\Game\\";

class PatchApplication : public testing::Test {
protected:
  void SetUp() override {
    Reset();
    SetBackground(Bitmap(4, 4));
    sim::AddFolder("C:\\Game");
  }

  // Starts the installer with the given output entries and the field set.
  TFormMain& StartWith(const std::string& entries, int patchType = 1, const std::string& folder = kTarget) {
    SetScript("*PatchType\r\n\t" + std::to_string(patchType) + "\r\n%OutFiles\r\n" + entries + "%%\r\n");
    TFormMain& form = Start();
    form.edtTargetDir->SetText(folder);
    sim::ClearBoxes();
    return form;
  }

  static std::string Content(const std::string& path) {
    const sim::SimEntry* e = sim::FindEntry(path);
    return e ? e->bytes : "<missing>";
  }

  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& b : sim::Boxes()) texts.push_back(b.text);
    return texts;
  }
};

TEST_F(PatchApplication, WritesEachEntryFromItsNumberedPayload) {
  SetPayload(0, "new update");
  SetPayload(1, "never read");
  SetPayload(2, "readme");
  sim::AddFile("C:\\Game\\update.dat", std::string(5000, 'o'));  // larger than its replacement
  TFormMain& form = StartWith("\tupdate.dat\r\n\r\n\treadme.txt\r\n");
  form.btnStart->Click();

  EXPECT_EQ(Content("C:\\Game\\update.dat"), "new update");
  EXPECT_EQ(Content("C:\\Game\\readme.txt"), "readme");
  EXPECT_EQ(sim::ResourceOpenCount("RESOURCE_FILE1"), 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
  EXPECT_EQ(form.btnCancel->Caption(), "終了(&X)");
  EXPECT_FALSE(form.btnStart->Enabled());
  EXPECT_TRUE(form.btnCancel->Enabled());
  EXPECT_EQ(sim::Snapshot().size(), 3u);  // the folder and the two files: nothing left over
}

TEST_F(PatchApplication, EntriesWithASubFolderAndTheSameNameTwice) {
  sim::AddFolder("C:\\Game\\data");
  SetPayload(0, "first");
  SetPayload(1, "sub");
  SetPayload(2, "second");
  StartWith("\tsame.bin\r\n\tdata\\x.bin\r\n\tSAME.bin\r\n").btnStart->Click();
  EXPECT_EQ(Content("C:\\Game\\same.bin"), "second");  // the later entry wins
  EXPECT_EQ(Content("C:\\Game\\data\\x.bin"), "sub");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
}

// Each replaced file is put aside under a free name until the patch stands;
// finding that name must not cost a look-up per file already put aside.
TEST_F(PatchApplication, ReplacingManyFilesCostsLookUpsInProportion) {
  constexpr int kFiles = 300;
  std::string entries;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".dat";
    sim::AddFile(kTarget + name, "old");
    SetPayload(i, "new" + std::to_string(i));
    entries += "\t" + name + "\r\n";
  }
  TFormMain& form = StartWith(entries);
  const long long before = sim::QueryCount();
  form.btnStart->Click();

  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
  EXPECT_EQ(Content("C:\\Game\\f299.dat"), "new299");
  EXPECT_LT(sim::QueryCount() - before, 10 * kFiles);
  EXPECT_EQ(sim::Snapshot().size(), kFiles + 1u);  // no backup left behind
}

// Under Wine a look at a name that is not there reads the whole folder: new
// files are known to be new from one reading of their folder.
TEST_F(PatchApplication, NewFilesCostNoLookUpOfTheirOwn) {
  constexpr int kFiles = 300;
  std::string entries;
  for (int i = 0; i < kFiles; ++i) {
    SetPayload(i, "new");
    entries += "\tn" + std::to_string(i) + ".dat\r\n";
  }
  TFormMain& form = StartWith(entries);
  const long long before = sim::QueryCount();
  form.btnStart->Click();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
  EXPECT_EQ(sim::QueryCount() - before, 0);
}

// The plan is on disk before any folder of the patch's own is made, the new
// files before the journal says they are, and that before any target
// changes: with one flush of the volume where it can be had (asked for
// without a flush), else one per file; the journal's later blocks each once
// more, and the journal once it is emptied for its removal.
TEST_F(PatchApplication, FlushesTheVolumeOnceOrEachNewFile) {
  for (int volume : {1, 0, 2}) {  // 2: the volume refuses the flush it seemed to offer
    SCOPED_TRACE(volume);
    SetUp();
    sim::SetVolumeFlushes(volume != 0);
    sim::SetVolumeFlushFails(volume == 2);
    SetPayload(0, "A");
    SetPayload(1, "B");
    StartWith("\ta.dat\r\n\tb.dat\r\n").btnStart->Click();
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
    std::vector<std::string> kinds;
    for (const std::string& f : sim::Flushes())
      kinds.push_back(f == "volume" ? f : f.find(".journal") != std::string::npos ? "journal" : "file");
    const std::vector<std::string> expected =
        volume == 1 ? std::vector<std::string>{"journal", "volume", "journal", "journal", "journal"}
                    : std::vector<std::string>{"journal", "file", "file", "journal", "journal", "journal"};
    EXPECT_EQ(kinds, expected);
  }
}

// Whatever the folder: nothing to write is nothing to fail at, and no
// journal either, in a folder that is missing or may not be written.
TEST_F(PatchApplication, NothingToWriteStillSucceeds) {
  for (const char* entries : {"", "\r\n\r\n"}) {
    for (const char* folder : {kTarget, "C:\\Missing\\", "C:\\Locked\\"}) {
      SetUp();
      sim::AddFolder("C:\\Locked");
      sim::FindEntry("C:\\Locked")->denyWrite = true;
      TFormMain& form = StartWith(entries, 1, folder);
      const auto before = sim::Snapshot();
      form.btnStart->Click();
      EXPECT_EQ(sim::Snapshot(), before);
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
      EXPECT_EQ(form.btnCancel->Caption(), "終了(&X)");
    }
  }
}

// The patch's own names lengthen the paths of a folder: a target that fits
// under MAX_PATH must not fail because its staged file, kept old file or the
// journal beside it does not.
TEST_F(PatchApplication, OwnNamesBeyondMaxPathBesideTargetsWithinIt) {
  const std::string deep = "C:\\" + std::string(200, 'g') + "\\" + std::string(30, 'd');  // 233 characters
  sim::AddFolder(deep + "\\data");
  sim::AddFile(deep + "\\data\\x.bin", "old x");
  SetPayload(0, "new x");
  SetPayload(1, "new y");
  const std::string target = deep + "\\data\\x.bin";
  ASSERT_LT(target.size(), 260u);
  StartWith("\tdata\\x.bin\r\n\tdata\\y.bin\r\n", 1, deep).btnStart->Click();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
  EXPECT_EQ(Content(target), "new x");
  EXPECT_EQ(Content(deep + "\\data\\y.bin"), "new y");
  EXPECT_GE((deep + "\\data\\~pelkor5eed0000\\0\\0.new").size(), 260u);  // the staged file's path
  // A folder whose own path is too long is refused as Windows refuses it.
  const std::string beyond = deep + "\\" + std::string(40, 'x');
  sim::AddFolder(beyond);
  sim::ClearBoxes();
  StartWith("\tdata.bin\r\n", 1, beyond).btnStart->Click();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kFailure});
}

TEST_F(PatchApplication, OtherPatchTypesDoNothing) {
  for (int type : {0, 2, -1}) {
    SetUp();
    SetPayload(0, "x");
    TFormMain& form = StartWith("\tupdate.dat\r\n", type);
    const auto before = sim::Snapshot();
    ASSERT_TRUE(form.btnStart->Enabled());
    form.btnStart->Click();
    EXPECT_EQ(sim::Snapshot(), before) << type;
    EXPECT_TRUE(sim::Boxes().empty()) << type;
    EXPECT_FALSE(form.btnStart->Enabled());
    EXPECT_TRUE(form.btnCancel->Enabled());
    EXPECT_EQ(form.btnCancel->Caption(), "中止(&C)");
  }
}

TEST_F(PatchApplication, WhileItRunsTheWindowIsGreyedBusyAndShowsHowFarItHasCome) {
  SetPayload(0, std::string(3 << 20, 'x'));
  SetPayload(1, "y");
  TFormMain& form = StartWith("\tbig.dat\r\n\tsmall.dat\r\n");
  bool sawGreyed = false, sawBusy = false;
  std::vector<std::string> captions;
  sim::SetBeforeRename([&](const std::string&, const std::string&) {
    sawGreyed = !form.btnStart->Enabled() && !form.btnCancel->Enabled();
    sawBusy = sim::WindowBusy();
    captions.push_back(sim::CaptionNow());
    return true;
  });
  form.btnStart->Click();
  EXPECT_TRUE(sawGreyed);
  EXPECT_TRUE(sawBusy);
  // A swap counts as 64 KiB written: 3 MiB + 1 of 3 MiB + 1 + 128 KiB is 96 %
  // at the first swap; one swap more, 98 %.
  const std::string caption = form.Caption();
  EXPECT_EQ(captions, (std::vector<std::string>{"96% - " + caption, "98% - " + caption}));
  EXPECT_EQ(sim::CaptionNow(), caption);  // restored
  ASSERT_EQ(sim::Boxes().size(), 1u);
  EXPECT_FALSE(sim::Boxes()[0].windowBusy);  // the outcome is shown once the window is back
  sim::ClearBoxes();
  form.btnStart->Click();  // greyed: a second run cannot start
  EXPECT_TRUE(sim::Boxes().empty());
}

TEST(ProgressPercent, WholePercentNeverAHundredBeforeTheEnd) {
  const struct {
    uint64_t done, total;
    int percent;
  } cases[] = {{0, 0, 0}, {0, 100, 0}, {50, 100, 50}, {99, 100, 99}, {999, 1000, 99}, {100, 100, 100},
               {150, 100, 100}, {UINT64_MAX / 2, UINT64_MAX, 50}, {UINT64_MAX - 1, UINT64_MAX, 99}};
  for (const auto& c : cases) EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  EXPECT_EQ(BusyCaption("修正", 42), "42% - 修正");
}

TEST_F(PatchApplication, AnEmptyFieldWritesIntoTheCurrentFolder) {
  sim::AddFolder("C:\\Work");
  sim::SetCurrentFolder("C:\\Work");
  SetPayload(0, "here");
  StartWith("\tupdate.dat\r\n", 1, "").btnStart->Click();
  EXPECT_EQ(Content("C:\\Work\\update.dat"), "here");
}

TEST_F(PatchApplication, CancelClosesTheWindowBeforeAndAfter) {
  TFormMain& form = StartWith("");
  form.btnCancel->Click();
  EXPECT_TRUE(form.Closed());
}

// Each fault on its own: the failure message, the cancel button unchanged,
// and every name and byte of the machine as before the button was pressed.
struct Fault {
  const char* name;
  std::function<void()> stage;  // after start-up, before the button
  std::string entries;
};

TEST_F(PatchApplication, AnyFailureLeavesEverythingAsItWas) {
  const Fault faults[] = {
      {"missing payload", [] { sim::RemoveResource("RESOURCE_FILE2", "BIN"); }, ""},
      {"missing sub-folder", [] {}, "\tnowhere\\c.dat\r\n"},
      {"read-only target", [] { sim::FindEntry("C:\\Game\\b.dat")->readOnly = true; }, ""},
      {"target held open", [] { sim::FindEntry("C:\\Game\\b.dat")->lockedOpen = true; }, ""},
      {"disk full", [] { sim::SetFreeSpace(1); }, ""},
      {"invalid name", [] {}, "\tbad?name.dat\r\n"},
      {"target is a folder", [] { sim::AddFolder("C:\\Game\\c.dat"); }, ""},
      {"no write access", [] { sim::FindEntry("C:\\Game")->denyWrite = true; }, ""},
      {"held open between writing and swapping",
       [] {
         sim::SetBeforeRename([](const std::string&, const std::string& to) {
           if (to == "C:\\Game\\a.dat") sim::FindEntry("C:\\Game\\b.dat")->lockedOpen = true;
           return true;
         });
       },
       ""},
      {"the last swap fails after earlier ones landed",
       [] {
         sim::SetBeforeRename([](const std::string&, const std::string& to) { return to != "C:\\Game\\c.dat"; });
       },
       ""},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    SetUp();
    sim::AddFile("C:\\Game\\a.dat", "old a");
    sim::AddFile("C:\\Game\\b.dat", "old b");
    SetPayload(0, "A");
    SetPayload(1, "B");
    SetPayload(2, "C");
    TFormMain& form = StartWith("\ta.dat\r\n\tb.dat\r\n\tc.dat\r\n" + f.entries);
    SetPayload(3, "D");
    f.stage();
    const auto before = sim::Snapshot();
    form.btnStart->Click();
    sim::SetBeforeRename(nullptr);
    EXPECT_EQ(sim::Snapshot(), before);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kFailure});
    EXPECT_EQ(form.btnCancel->Caption(), "中止(&C)");
    EXPECT_TRUE(form.btnCancel->Enabled());
    EXPECT_FALSE(form.btnStart->Enabled());
  }
}

// The sums the packer records: a payload that does not come to its sum or
// size, or a record that is not whole, fails the patch before any target
// changes; without a record the payloads are written as they stand.
TEST_F(PatchApplication, PayloadsAreCheckedAgainstTheRecordTheirPackageCarries) {
  const std::string payloads[] = {"A", "second payload", "C"};
  auto sum = [](const std::string& bytes) {
    return package::PayloadSum{true, static_cast<uint32_t>(bytes.size()), Crc32(0, bytes.data(), bytes.size())};
  };
  const std::vector<package::PayloadSum> intact = {sum(payloads[0]), sum(payloads[1]), sum(payloads[2])};
  auto record = [](const std::vector<package::PayloadSum>& slots) {
    sim::SetResource(package::kSumsName, package::kSumsType, package::EncodePayloadSums(slots));
  };
  std::string flipped = payloads[1];
  flipped[7] ^= 0x20;
  const struct {
    const char* name;
    std::function<void()> stage;  // after the intact package and its record
    std::string second;           // what b.dat holds afterwards; "" when the patch fails
  } cases[] = {
      {"intact", [] {}, payloads[1]},
      {"no record", [] { sim::RemoveResource(package::kSumsName, package::kSumsType); }, payloads[1]},
      {"no record, a damaged payload written as it stands",
       [&] {
         sim::RemoveResource(package::kSumsName, package::kSumsType);
         SetPayload(1, flipped);
       },
       flipped},
      {"a byte of the second payload flipped", [&] { SetPayload(1, flipped); }, ""},
      {"the second payload a byte short", [&] { SetPayload(1, payloads[1].substr(1)); }, ""},
      {"a truncated record",
       [&] {
         const std::string bytes = package::EncodePayloadSums(intact);
         sim::SetResource(package::kSumsName, package::kSumsType, bytes.substr(0, bytes.size() - 1));
       },
       ""},
      {"an empty record", [] { sim::SetResource(package::kSumsName, package::kSumsType, ""); }, ""},
      {"a record without the last payload", [&] { record({intact[0], intact[1]}); }, ""},
      {"a record of a payload the script does not write", [&] { record({intact[0], intact[1], intact[2], intact[0]}); },
       ""},
      {"a record whose second payload is an empty entry", [&] { record({intact[0], {}, intact[2]}); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::AddFile("C:\\Game\\a.dat", "old a");
    sim::AddFile("C:\\Game\\b.dat", "old b");
    for (int i = 0; i < 3; ++i) SetPayload(i, payloads[i]);
    record(intact);
    TFormMain& form = StartWith("\ta.dat\r\n\tb.dat\r\n\tc.dat\r\n");
    c.stage();
    const auto before = sim::Snapshot();
    form.btnStart->Click();
    if (!c.second.empty()) {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
      EXPECT_EQ(Content("C:\\Game\\a.dat"), "A");
      EXPECT_EQ(Content("C:\\Game\\b.dat"), c.second);
      EXPECT_EQ(Content("C:\\Game\\c.dat"), "C");
      EXPECT_EQ(sim::Snapshot().size(), 4u);  // the folder and its three files
    } else {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{kFailure});
      EXPECT_EQ(sim::Snapshot(), before);
    }
  }
}

// A record of version 2, as the packer writes it by default: a zstd frame
// and a delta install their files when the start button is pressed; a
// delta's target of another version, or a delta's frame cut short, fails
// the patch with the folder as it was.
TEST_F(PatchApplication, CompressedPayloadsAndDeltasOfARecordOfVersion2) {
  const std::string old = std::string(20000, 'o') + "the old tail", now = std::string(20000, 'o') + "the new tail";
  const std::string added(50000, 'n');
  const std::string delta = pack::MakeDelta(old, now, 3);
  std::string frame;
  pack::CompressWhole(pack::MemorySource(added.data(), added.size(), "data.pak"), 3,
                      [&](const void* data, size_t size) { frame.append(static_cast<const char*>(data), size); });
  auto slot = [](package::Method method, const std::string& stored, const std::string& final) {
    package::PayloadStorage p;
    p.method = method;
    p.storedSize = static_cast<uint32_t>(stored.size());
    p.finalSize = static_cast<uint32_t>(final.size());
    p.finalCrc = Crc32(0, final.data(), final.size());
    p.hasDigest = true;
    p.finalDigest = Sha256(final.data(), final.size());
    return p;
  };
  package::PayloadStorage patch = slot(package::Method::ZstdDelta, delta, now);
  patch.oldSize = static_cast<uint32_t>(old.size());
  patch.oldDigest = Sha256(old.data(), old.size());
  const std::vector<package::PayloadStorage> slots = {patch, slot(package::Method::Zstd, frame, added)};
  const struct {
    const char* name;
    std::string target;  // game.dll before the patch
    std::string stored;  // the delta as it travels
    bool applies;
  } cases[] = {
      {"the old version", old, delta, true},
      {"already the new version", now, delta, true},
      {"another version", old + "?", delta, false},
      {"the delta cut short", old, delta.substr(0, delta.size() - 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::AddFile("C:\\Game\\game.dll", c.target);
    SetPayload(0, c.stored);
    SetPayload(1, frame);
    std::vector<package::PayloadStorage> recorded = slots;
    recorded[0].storedSize = static_cast<uint32_t>(c.stored.size());
    sim::SetResource(package::kSumsName, package::kSumsType, package::EncodePayloadStorage(recorded));
    TFormMain& form = StartWith("\tgame.dll\r\n\tdata.pak\r\n");
    const auto before = sim::Snapshot();
    form.btnStart->Click();
    if (c.applies) {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
      EXPECT_TRUE(Content("C:\\Game\\game.dll") == now);
      EXPECT_TRUE(Content("C:\\Game\\data.pak") == added);
      EXPECT_EQ(sim::Snapshot().size(), 3u);  // the folder and its two files
    } else {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{kFailure});
      EXPECT_EQ(sim::Snapshot(), before);
    }
  }
}

}  // namespace

namespace {

// A file that two entries install is stored once: the second entry has no
// resource of its own, and installs the first one's bytes.
TEST_F(PatchApplication, AFileStoredOnceInstallsForEveryEntryThatNamesIt) {
  const std::string twin = "the same bytes twice";
  package::PayloadStorage raw;
  raw.method = package::Method::Raw;
  raw.storedSize = raw.finalSize = static_cast<uint32_t>(twin.size());
  raw.finalCrc = Crc32(0, twin.data(), twin.size());
  raw.hasDigest = true;
  raw.finalDigest = Sha256(twin.data(), twin.size());
  package::PayloadStorage same = raw;
  same.method = package::Method::Same;
  same.storedSize = 0;
  SetPayload(0, twin);
  sim::SetResource(package::kSumsName, package::kSumsType, package::EncodePayloadStorage({raw, same}));
  StartWith("\ta.dat\r\n\tcopy\\a.dat\r\n");
  sim::AddFolder("C:\\Game\\copy");
  FormMain->btnStart->Click();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSuccess});
  EXPECT_EQ(Content("C:\\Game\\a.dat"), twin);
  EXPECT_EQ(Content("C:\\Game\\copy\\a.dat"), twin);
}

}  // namespace
