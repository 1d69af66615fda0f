// The journal of a patch: what it writes reads back the same, a journal cut
// short reads as what was complete, and a damaged or planted one is refused.
#include <gtest/gtest.h>

#include "app/FileTransaction.h"
#include "app/PatchJournal.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimForms.h"
#include "tests/unit/support/InstallerWorld.h"

namespace {

using journal::Reading;
using journal::Record;

Record Sample() {
  Record r;
  r.folder = {0x1234, 0xabcdef0123};
  r.token = 0x0badcafe;
  journal::Entry added;
  added.number = 0;
  added.name = "data\\新しい file.dat";
  added.newSize = 10;
  added.newId = {0x1234, 7};
  journal::Entry replaced;
  replaced.number = 2;
  replaced.name = "game.exe";
  replaced.newSize = 1ull << 40;
  replaced.replaces = true;
  replaced.oldSize = 3;
  replaced.oldId = {0x1234, 8};
  replaced.newId = {0x1234, 9};
  r.entries = {added, replaced};
  return r;
}

std::string Whole(const Record& r) { return PlanBlock(r) + StagedBlock(r) + journal::DoneBlock(); }

TEST(PatchJournal, ReadsBackWhatItWrote) {
  const Record r = Sample();
  Record read;
  ASSERT_EQ(journal::Parse(Whole(r), read), Reading::Read);
  EXPECT_EQ(read.stage, journal::Stage::Done);
  EXPECT_EQ(read.folder, r.folder);
  EXPECT_EQ(read.token, r.token);
  ASSERT_EQ(read.entries.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const journal::Entry &a = read.entries[i], &b = r.entries[i];
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.newSize, b.newSize);
    EXPECT_EQ(a.replaces, b.replaces);
    EXPECT_EQ(a.oldSize, b.oldSize);
    EXPECT_EQ(a.oldId, b.oldId);
    EXPECT_EQ(a.newId, b.newId);
  }
  EXPECT_EQ(journal::StagedName(r, r.entries[0]), "data\\~pelkor0badcafe\\0\\0.new");
  EXPECT_EQ(journal::BackupName(r, r.entries[1]), "~pelkor0badcafe\\0\\2.old");
}

// A crash may cut an append anywhere: what was complete counts, the rest
// never happened, and a plan cut short means nothing was made.
TEST(PatchJournal, ACutAppendReadsAsTheBlocksBeforeIt) {
  const Record r = Sample();
  const std::string plan = PlanBlock(r), staged = plan + StagedBlock(r), whole = Whole(r);
  for (size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    Record read;
    const Reading reading = journal::Parse(whole.substr(0, length), read);
    if (length < plan.size()) {
      EXPECT_EQ(reading, Reading::Unstarted);
      continue;
    }
    ASSERT_EQ(reading, Reading::Read);
    const journal::Stage expected = length < staged.size()  ? journal::Stage::Planned
                                    : length < whole.size() ? journal::Stage::Staged
                                                            : journal::Stage::Done;
    EXPECT_EQ(read.stage, expected);
  }
}

TEST(PatchJournal, DamagedOrOutsideItsFolderIsRefused) {
  const auto withEntry = [](const std::string& name) {
    Record r = Sample();
    r.entries[1].name = name;
    return PlanBlock(r);
  };
  std::string flipped = Whole(Sample());
  flipped[40] ^= 1;
  Record twice = Sample();
  twice.entries[1].number = 0;
  const std::pair<const char*, std::string> cases[] = {
      {"not a journal", "MZ\x90\0\3\0\0\0"},
      {"a byte changed", flipped},
      {"an absolute name", withEntry("\\Windows\\system32\\x.dll")},
      {"a drive", withEntry("C:\\Windows\\x.dll")},
      {"a way out", withEntry("..\\x.dll")},
      {"a way out further down", withEntry("data\\..\\..\\x.dll")},
      {"our own name", withEntry("~pelkor.journal")},
      {"an empty name", withEntry("")},
      {"a number twice", PlanBlock(twice)},
      {"ids for other entries", PlanBlock(Sample()) + StagedBlock(twice)},
      {"done before staged", PlanBlock(Sample()) + journal::DoneBlock()},
      {"a fourth block", Whole(Sample()) + journal::DoneBlock()},
      {"a sum line alone", "sum 00000000\r\n"},
  };
  for (const auto& [name, bytes] : cases) {
    Record read;
    EXPECT_EQ(journal::Parse(bytes, read), Reading::Damaged) << name;
  }
}

// A journal someone left in the product's folder: the next patch refuses to
// act on it, shows the failure message and leaves every file as it was.
class PlantedJournal : public testing::Test {
protected:
  void SetUp() override {
    testworld::Reset();
    testworld::SetBackground(testworld::Bitmap(4, 4));
    testworld::SetPayload(0, "new");
    testworld::SetScript("*PatchType\r\n\t1\r\n%OutFiles\r\n\ta.dat\r\n%%\r\n");
    sim::AddFolder("C:\\Game\\data");
    sim::AddFile("C:\\Game\\a.dat", "old a");
    sim::AddFile("C:\\Other\\victim.dll", "precious");
    sim::AddFile("C:\\Game\\~pelkor00000001\\0\\0.new", "user data");
  }

  // A journal of the folder that names one target, cut after its plan.
  static Record Planted(const std::string& name) {
    Record r;
    FolderIdentity("C:\\Game\\", r.folder);
    r.token = 1;
    journal::Entry e;
    e.name = name;
    e.newSize = 100;
    r.entries.push_back(e);
    return r;
  }
};

TEST_F(PlantedJournal, ItIsRefusedAndNothingIsTouched) {
  Record elsewhere = Planted("gone.dat");
  elsewhere.folder.index += 1;
  Record changed = Planted("a.dat");
  changed.entries[0].replaces = true;
  changed.entries[0].oldId = {7, 99999};
  changed.entries[0].newId = {7, 99998};
  const struct {
    const char* name;
    std::string bytes;
    bool ownFolderLinks;  // the folder of its own files leads elsewhere
  } cases[] = {
      {"garbage", "not a journal at all", false},
      {"from another folder", PlanBlock(elsewhere), false},
      {"a name outside the folder", PlanBlock(Planted("..\\Other\\victim.dll")), false},
      {"through a junction", PlanBlock(Planted("link\\gone.dll")), false},
      {"a target neither old nor new", PlanBlock(changed) + StagedBlock(changed), false},
      {"its own folder a junction", PlanBlock(Planted("gone.dat")), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::AddFolder("C:\\Game\\link");
    sim::FindEntry("C:\\Game\\link")->reparse = true;
    sim::AddFile("C:\\Game\\link\\~pelkor00000001\\0\\0.new", "precious");  // beyond the link
    sim::FindEntry("C:\\Game\\~pelkor00000001")->reparse = c.ownFolderLinks;
    sim::AddFile("C:\\Game\\~pelkor.journal", c.bytes);
    const auto before = sim::Snapshot();
    TFormMain& form = testworld::Start();
    form.edtTargetDir->SetText("C:\\Game\\");
    sim::ClearBoxes();
    form.btnStart->Click();
    EXPECT_EQ(sim::Snapshot(), before);
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, "修正に失敗しました");
  }
}

// A file someone put into a folder of the patch's own is not the patch's to
// remove: the folder, the file and the journal stay, and the patch fails.
TEST_F(PlantedJournal, AFolderOfItsOwnHoldingAnotherFileStays) {
  sim::AddFile("C:\\Game\\~pelkor00000001\\0\\notes.txt", "someone's notes");
  sim::AddFile("C:\\Game\\~pelkor.journal", PlanBlock(Planted("gone.dat")));
  TFormMain& form = testworld::Start();
  form.edtTargetDir->SetText("C:\\Game\\");
  sim::ClearBoxes();
  form.btnStart->Click();
  ASSERT_EQ(sim::Boxes().size(), 1u);
  EXPECT_EQ(sim::Boxes()[0].text, "修正に失敗しました");
  ASSERT_TRUE(sim::FindEntry("C:\\Game\\~pelkor00000001\\0\\notes.txt"));
  EXPECT_EQ(sim::FindEntry("C:\\Game\\~pelkor00000001\\0\\notes.txt")->bytes, "someone's notes");
  EXPECT_TRUE(sim::FindEntry("C:\\Game\\~pelkor.journal"));
  EXPECT_EQ(sim::FindEntry("C:\\Game\\a.dat")->bytes, "old a");
}

// Its own names are kept out of the patch: an entry named like them would be
// taken for one of its files and removed at the end.
TEST(OwnNames, AnEntryNamedLikeTheInstallersOwnFilesFailsBeforeAnythingIsWritten) {
  for (const char* entry : {"~pelkor.journal", "~PELKOR00000001-0.old", "data\\~pelkor0.bak", "~pelkor00000001\\0\\0.new"}) {
    SCOPED_TRACE(entry);
    testworld::Reset();
    testworld::SetBackground(testworld::Bitmap(4, 4));
    testworld::SetPayload(0, "A");
    testworld::SetPayload(1, "B");
    testworld::SetScript(std::string("*PatchType\r\n\t1\r\n%OutFiles\r\n\ta.dat\r\n\t") + entry + "\r\n%%\r\n");
    sim::AddFolder("C:\\Game\\data");
    sim::AddFolder("C:\\Game\\~pelkor00000001\\0");  // as an earlier patch of the product left it
    sim::AddFile("C:\\Game\\a.dat", "old a");
    const auto before = sim::Snapshot();
    TFormMain& form = testworld::Start();
    form.edtTargetDir->SetText("C:\\Game\\");
    sim::ClearBoxes();
    form.btnStart->Click();
    EXPECT_EQ(sim::Snapshot(), before);
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, "修正に失敗しました");
  }
}

}  // namespace
