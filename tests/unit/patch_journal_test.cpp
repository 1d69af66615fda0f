// The journal of a patch: what it writes reads back the same, a journal cut
// short reads as what was complete, and a damaged or planted one is refused.
#include <gtest/gtest.h>

#include "app/engine/PatchJournal.h"
#include "platform/MachineKey.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimForms.h"
#include "tests/unit/support/InstallerWorld.h"

namespace {

using journal::Reading;
using journal::Record;

// The key the simulated machine seals its journals with.
std::string Key() {
  std::string key;
  EXPECT_TRUE(ReadMachineKey(key));
  return key;
}

std::string SealedPlan(const Record& r, const std::string& key = Key()) { return journal::PlanBlock(r, key); }
std::string SealedStaged(const Record& r, const std::string& before, const std::string& key = Key()) {
  return journal::StagedBlock(r, key, before);
}
std::string SealedDone(const std::string& before) { return journal::DoneBlock(Key(), before); }
Reading Parse(const std::string& bytes, Record& out) { return Parse(bytes, Key(), out); }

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

std::string Staged(const Record& r) {
  const std::string plan = SealedPlan(r);
  return plan + SealedStaged(r, plan);
}
std::string Whole(const Record& r) {
  const std::string staged = Staged(r);
  return staged + SealedDone(staged);
}

// On a server that tells no number the folder's identity is zero, and its
// files are known by what they hold.
Record ByContentOnAServer() {
  Record r = Sample();
  r.folder = FileId();
  r.byContent = true;
  r.entries[1].oldId = {0x0123456789abcdef, 0xfedcba9876543210};
  return r;
}

TEST(PatchJournal, ReadsBackWhatItWrote) {
  for (const Record& r : {Sample(), ByContentOnAServer()}) {
    Record read;
    ASSERT_EQ(Parse(Whole(r), read), Reading::Read);
    EXPECT_EQ(read.stage, journal::Stage::Done);
    EXPECT_EQ(read.folder, r.folder);
    EXPECT_EQ(read.token, r.token);
    EXPECT_EQ(read.byContent, r.byContent);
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
  }
  const Record r = Sample();
  EXPECT_EQ(journal::StagedName(r, r.entries[0]), "data\\~pelkor0badcafe\\0\\0.new");
  EXPECT_EQ(journal::BackupName(r, r.entries[1]), "~pelkor0badcafe\\0\\2.old");
}

// A crash may cut an append anywhere: what was complete counts, the rest
// never happened, and a plan cut short means nothing was made.
TEST(PatchJournal, ACutAppendReadsAsTheBlocksBeforeIt) {
  const Record r = Sample();
  const std::string plan = SealedPlan(r), staged = Staged(r), whole = Whole(r);
  for (size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    Record read;
    const Reading reading = Parse(whole.substr(0, length), read);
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
    return SealedPlan(r);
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
      {"a number twice", SealedPlan(twice)},
      {"ids for other entries", SealedPlan(Sample()) + SealedStaged(twice, SealedPlan(Sample()))},
      {"done before staged", SealedPlan(Sample()) + SealedDone(SealedPlan(Sample()))},
      {"a fourth block", Whole(Sample()) + SealedDone(Whole(Sample()))},
      {"a seal line alone", "seal " + std::string(64, '0') + "\r\n"},
      {"sealed with another key", journal::PlanBlock(Sample(), "someone else's key")},
      {"its blocks from another journal", SealedPlan(Sample()) + SealedStaged(Sample(), SealedPlan(twice))},
  };
  for (const auto& [name, bytes] : cases) {
    Record read;
    EXPECT_EQ(Parse(bytes, read), Reading::Damaged) << name;
  }
}

// Presses the start button on C:\Game\: the patch fails, and nothing of the
// machine changed.
void ExpectRefusedWithNothingChanged() {
  const auto before = sim::Snapshot();
  TFormMain& form = testworld::Start();
  form.edtTargetDir->SetText("C:\\Game\\");
  sim::ClearBoxes();
  form.btnStart->Click();
  EXPECT_EQ(sim::Snapshot(), before);
  ASSERT_EQ(sim::Boxes().size(), 1u);
  EXPECT_EQ(sim::Boxes()[0].text, "修正に失敗しました");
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
    r.folder = {7, sim::FindEntry("C:\\Game")->id};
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
      {"from another folder", SealedPlan(elsewhere), false},
      {"a name outside the folder", SealedPlan(Planted("..\\Other\\victim.dll")), false},
      {"through a junction", SealedPlan(Planted("link\\gone.dll")), false},
      {"a target neither old nor new", SealedPlan(changed) + SealedStaged(changed, SealedPlan(changed)), false},
      {"its own folder a junction", SealedPlan(Planted("gone.dat")), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::AddFolder("C:\\Game\\link");
    sim::FindEntry("C:\\Game\\link")->reparse = true;
    sim::AddFile("C:\\Game\\link\\~pelkor00000001\\0\\0.new", "precious");  // beyond the link
    sim::FindEntry("C:\\Game\\~pelkor00000001")->reparse = c.ownFolderLinks;
    sim::AddFile("C:\\Game\\~pelkor.journal", c.bytes);
    ExpectRefusedWithNothingChanged();
  }
}

// What someone who may write the product's folder can make of the journal's
// documented form, without the machine's key: a user's file claimed as the
// patch's new one (to have it removed), the game claimed as new with a file
// of their own waiting as its "old" one (to have it put in the game's
// place). None of it is obeyed, nothing changes, and the patch fails.
TEST_F(PlantedJournal, AForgedJournalIsNotObeyed) {
  sim::AddFile("C:\\Game\\save.dat", "a user's save");
  sim::AddFile("C:\\Game\\game.exe", "the real game");
  const auto claim = [](const char* name, bool replaces) {
    Record r = Planted(name);
    journal::Entry& e = r.entries[0];
    e.newId = {0, sim::FindEntry(std::string("C:\\Game\\") + name)->id};
    e.newSize = sim::FindEntry(std::string("C:\\Game\\") + name)->bytes.size();
    e.replaces = replaces;
    if (replaces) e.oldId = {0, 424242}, e.oldSize = 9;
    return r;
  };
  sim::AddFile("C:\\Game\\~pelkor00000001\\0\\0.old", "forgery!!");  // the recorded old size
  const std::string attacker = "a key of the attacker's own";
  const Record save = claim("save.dat", false), game = claim("game.exe", true);
  const std::pair<const char*, std::string> cases[] = {
      {"a user's file claimed as new", SealedPlan(save, attacker) + SealedStaged(save, SealedPlan(save, attacker), attacker)},
      {"the game claimed as new", SealedPlan(game, attacker) + SealedStaged(game, SealedPlan(game, attacker), attacker)},
      {"sealed with the checksum an older journal had", "pelkorPatch journal 2\r\nsum 00000000\r\n"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    sim::RemoveEntry("C:\\Game\\~pelkor.journal");
    sim::AddFile("C:\\Game\\~pelkor.journal", bytes);
    ExpectRefusedWithNothingChanged();
  }
}

// A journal refused for one target is refused whole before anything
// changes, even one that could only have come from an installer: the other
// targets it names are not touched first.
TEST_F(PlantedJournal, ARefusedJournalChangesNothingFirst) {
  sim::AddFile("C:\\Game\\save.dat", "a user's save");
  Record r = Planted("a.dat");  // matches nothing there
  journal::Entry& nothing = r.entries[0];
  nothing.newId = {0, 999999};
  nothing.replaces = true;
  nothing.oldId = {0, 999998};
  nothing.oldSize = 1;
  journal::Entry save;  // newer: a rollback reaches it first
  save.number = 1;
  save.name = "save.dat";
  save.newSize = 13;
  save.newId = {0, sim::FindEntry("C:\\Game\\save.dat")->id};
  r.entries.push_back(save);
  sim::AddFile("C:\\Game\\~pelkor.journal", SealedPlan(r) + SealedStaged(r, SealedPlan(r)));
  ExpectRefusedWithNothingChanged();
}

// A file someone put into a folder of the patch's own is not the patch's to
// remove: the folder, the file and the journal stay, and the patch fails.
TEST_F(PlantedJournal, AFolderOfItsOwnHoldingAnotherFileStays) {
  sim::AddFile("C:\\Game\\~pelkor00000001\\0\\notes.txt", "someone's notes");
  sim::AddFile("C:\\Game\\~pelkor.journal", SealedPlan(Planted("gone.dat")));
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
    ExpectRefusedWithNothingChanged();
  }
}

}  // namespace
