// The journal of a patch: what it writes reads back the same, a journal cut
// short reads as what was complete, and a damaged one, or one the file
// system does not show to be the installer's own, is refused.
#include <gtest/gtest.h>

#include <functional>

#include "app/engine/PatchJournal.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimForms.h"
#include "tests/unit/support/InstallerWorld.h"

namespace {

using journal::Reading;
using journal::Record;

std::string SealedPlan(const Record& r) { return journal::PlanBlock(r); }
std::string SealedStaged(const Record& r, const std::string& before) { return journal::StagedBlock(r, before); }
std::string SealedDone(const std::string& before) { return journal::DoneBlock(before); }
using journal::Parse;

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
// With the copy kept of the replaced file's old version, as where the volume
// makes no second name.
std::string Whole(const Record& r) {
  std::string staged = Staged(r);
  if (r.entries[1].backupId.Known()) staged += journal::KeptBlock(r.entries[1], staged);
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

Record WithKeptCopy() {
  Record r = Sample();
  r.entries[1].backupId = {0x1234, 10};
  return r;
}

TEST(PatchJournal, ReadsBackWhatItWrote) {
  for (const Record& r : {Sample(), ByContentOnAServer(), WithKeptCopy()}) {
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
      EXPECT_EQ(a.backupId, b.backupId);
    }
  }
  const Record r = Sample();
  EXPECT_EQ(journal::StagedName(r, r.entries[0]), "data\\~pelkor0badcafe\\0\\0.new");
  EXPECT_EQ(journal::BackupName(r, r.entries[1]), "~pelkor0badcafe\\0\\2.old");
}

// A crash may cut an append anywhere: what was complete counts, the rest
// never happened, and a plan cut short means nothing was made.
TEST(PatchJournal, ACutAppendReadsAsTheBlocksBeforeIt) {
  const Record r = WithKeptCopy();
  const std::string plan = SealedPlan(r), staged = Staged(r), kept = staged + journal::KeptBlock(r.entries[1], staged),
                    whole = Whole(r);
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
    EXPECT_EQ(read.entries[1].backupId.Known(), length >= kept.size());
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
  journal::Entry added = Sample().entries[0];  // a file the patch adds: nothing to keep
  added.backupId = {0x1234, 10};
  journal::Entry none;
  none.number = 7;
  none.backupId = {0x1234, 10};
  const std::string staged = Staged(Sample());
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
      {"its blocks from another journal", SealedPlan(Sample()) + SealedStaged(Sample(), SealedPlan(twice))},
      {"an older installer's", "pelkorPatch journal 3\r\nfolder 0 0\r\n"},
      {"a copy kept of a file that was not there", staged + journal::KeptBlock(added, staged)},
      {"a copy kept for no entry", staged + journal::KeptBlock(none, staged)},
      {"a block after done", Whole(Sample()) + journal::KeptBlock(WithKeptCopy().entries[1], Whole(Sample()))},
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
    // As a run that made them would have left them.
    sim::MarkOwn(*sim::FindEntry("C:\\Game\\~pelkor00000001"));
    sim::MarkOwn(*sim::FindEntry("C:\\Game\\~pelkor00000001\\0"));
  }

  // A journal as the installer makes its own, so that only what it says
  // decides.
  static sim::SimEntry& Plant(const std::string& bytes) {
    sim::RemoveEntry("C:\\Game\\~pelkor.journal");
    sim::AddFile("C:\\Game\\~pelkor.journal", bytes);
    sim::SimEntry& journalFile = *sim::FindEntry("C:\\Game\\~pelkor.journal");
    sim::MarkOwn(journalFile);
    return journalFile;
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
    Plant(c.bytes);
    ExpectRefusedWithNothingChanged();
  }
}

// What someone who may write the product's folder can make of the journal's
// documented form: the game claimed as new with a file of their own waiting,
// at the old one's size, as its "old" one (to have it put in the game's
// place), or a user's file claimed as the patch's new one (to have it
// removed). Unless the file system shows the journal and its folders to be
// the installer's own (owned by the machine's accounts, changed by nobody
// else, one name), none of it is obeyed, and nothing changes.
TEST_F(PlantedJournal, AJournalNotOfTheInstallersMakingIsNotObeyed) {
  sim::AddFile("C:\\Game\\save.dat", "a user's save");
  sim::AddFile("C:\\Game\\game.exe", "the real game");
  sim::RemoveEntry("C:\\Game\\~pelkor00000001\\0\\0.new");
  sim::AddFile("C:\\Game\\~pelkor00000001\\0\\0.old", "forgery!!");
  const auto claim = [](const char* name, bool replaces) {
    Record r = Planted(name);
    journal::Entry& e = r.entries[0];
    e.newId = {0, sim::FindEntry(std::string("C:\\Game\\") + name)->id};
    e.newSize = sim::FindEntry(std::string("C:\\Game\\") + name)->bytes.size();
    e.replaces = replaces;
    if (replaces) e.oldId = {0, sim::FindEntry("C:\\Game\\~pelkor00000001\\0\\0.old")->id}, e.oldSize = 9;
    return r;
  };
  const Record save = claim("save.dat", false), game = claim("game.exe", true);
  const std::string forged[] = {SealedPlan(save) + SealedStaged(save, SealedPlan(save)),
                                SealedPlan(game) + SealedStaged(game, SealedPlan(game))};
  const struct {
    const char* name;
    std::function<void(sim::SimEntry& journalFile)> unmake;
  } cases[] = {
      {"a user's own", [](sim::SimEntry& j) { j.owner = "user"; }},
      {"an access list that inherits", [](sim::SimEntry& j) { j.protectedRights = false; }},
      {"users may write it", [](sim::SimEntry& j) { j.writers.push_back("Users"); }},
      {"anyone may write it", [](sim::SimEntry& j) { j.writers.push_back(""); }},
      {"a second name", [](sim::SimEntry&) { sim::LinkEntry("C:\\Game\\~pelkor.journal", "C:\\Game\\data\\j"); }},
      {"its folder a user's", [](sim::SimEntry&) { sim::FindEntry("C:\\Game\\~pelkor00000001")->owner = "user"; }},
      {"its bucket open to users",
       [](sim::SimEntry&) { sim::FindEntry("C:\\Game\\~pelkor00000001\\0")->writers.push_back("Users"); }},
  };
  for (const std::string& bytes : forged)
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      c.unmake(Plant(bytes));
      ExpectRefusedWithNothingChanged();
      sim::RemoveEntry("C:\\Game\\data\\j");
      sim::MarkOwn(*sim::FindEntry("C:\\Game\\~pelkor00000001"));
      sim::MarkOwn(*sim::FindEntry("C:\\Game\\~pelkor00000001\\0"));
    }
}

// Who counts as the installer is what the volume shows of a file it makes:
// the administrators on Windows, the user under Wine (whose lists inherit
// and are made up from other bits), anyone where no owners are kept (FAT).
// A journal it made is obeyed there; one with another writer is not.
TEST_F(PlantedJournal, WhatTheVolumeShowsOfItsOwnFileDecidesWhoIsTrusted) {
  const struct {
    const char* name;
    std::function<void()> volume;
    std::function<void(sim::SimEntry& journalFile)> unmake;
    bool obeyed;
  } cases[] = {
      {"Windows", [] {}, [](sim::SimEntry&) {}, true},
      {"Wine", [] { sim::SetOwnAccount("wine user"); sim::SetKeepsProtection(false); }, [](sim::SimEntry& j) { j.protectedRights = false; }, true},
      {"Wine, users may write it", [] { sim::SetOwnAccount("wine user"); sim::SetKeepsProtection(false); },
       [](sim::SimEntry& j) { j.writers.push_back("Users"); }, false},
      {"Wine, another account's", [] { sim::SetOwnAccount("wine user"); sim::SetKeepsProtection(false); },
       [](sim::SimEntry& j) { j.owner = "another user"; }, false},
      {"FAT", [] { sim::SetKeepsRights(false); }, [](sim::SimEntry& j) { j.owner = "user"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.volume();
    sim::MarkOwn(*sim::FindEntry("C:\\Game\\~pelkor00000001"));
    sim::MarkOwn(*sim::FindEntry("C:\\Game\\~pelkor00000001\\0"));
    c.unmake(Plant(SealedPlan(Planted("gone.dat"))));
    if (!c.obeyed) {
      ExpectRefusedWithNothingChanged();
      continue;
    }
    TFormMain& form = testworld::Start();
    form.edtTargetDir->SetText("C:\\Game\\");
    sim::ClearBoxes();
    form.btnStart->Click();
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, "修正処理が正常に終了しました");
    EXPECT_FALSE(sim::FindEntry("C:\\Game\\~pelkor00000001"));
    EXPECT_FALSE(sim::FindEntry("C:\\Game\\~pelkor.journal"));
    EXPECT_EQ(sim::FindEntry("C:\\Game\\a.dat")->bytes, "new");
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
  Plant(SealedPlan(r) + SealedStaged(r, SealedPlan(r)));
  ExpectRefusedWithNothingChanged();
}

// A file someone put into a folder of the patch's own is not the patch's to
// remove: the folder, the file and the journal stay, and the patch fails.
TEST_F(PlantedJournal, AFolderOfItsOwnHoldingAnotherFileStays) {
  sim::AddFile("C:\\Game\\~pelkor00000001\\0\\notes.txt", "someone's notes");
  Plant(SealedPlan(Planted("gone.dat")));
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
