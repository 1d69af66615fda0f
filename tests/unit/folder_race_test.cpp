// The installer runs elevated on a folder that ordinary users may write. An
// ordinary user's program may act between any two of its file operations:
// swap a folder on the way to the targets, or a folder of the patch's own,
// for a junction that leads out of the product's folder. Whenever that
// happens, nothing outside the product's folder changes, and the product's
// folder ends as it was or as the patch makes it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "app/engine/FolderTree.h"
#include "platform/FileOps.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimFolderBrowser.h"
#include "platform/sim/SimForms.h"
#include "tests/unit/support/InstallerWorld.h"

namespace {

using namespace testworld;
using Tree = std::map<std::string, sim::SimEntry>;

const char kGame[] = "C:\\Game\\";
const char kOutside[] = "C:\\Outside";

// Everything under a folder, by path relative to it.
Tree Under(const std::string& folder) {
  Tree out;
  const std::string prefix = folder + "\\";
  for (const auto& [path, e] : sim::Snapshot())
    if (path.compare(0, prefix.size(), prefix) == 0) out[path.substr(prefix.size())] = e;
  return out;
}

// The name of the patch's own folder in folder, once it is there.
std::string OwnFolderIn(const std::string& folder) {
  for (const std::string& name : sim::Children(folder))
    if (name.compare(0, 7, "~pelkor") == 0 && name.find('.') == std::string::npos) return name;
  return "";
}

// Moves a folder away and puts a junction to the outside at its name, as
// an ordinary user may; false when the system refuses either step.
bool SwapForJunction(const std::string& folder) {
  return sim::UserRename(folder, folder + ".moved") && sim::UserAddLink(folder, kOutside);
}

struct Attack {
  const char* name;
  // The folder to swap, found when the attack comes ("" = not there yet).
  std::function<std::string()> folder;
};

const Attack kAttacks[] = {
    {"a folder on the way to a target", [] { return std::string("C:\\Game\\data"); }},
    {"the patch's own folder beside the targets",
     [] {
       const std::string own = OwnFolderIn("C:\\Game");
       return own.empty() ? own : "C:\\Game\\" + own;
     }},
    {"the patch's own folder in a sub-folder",
     [] {
       const std::string own = OwnFolderIn("C:\\Game\\data");
       return own.empty() ? own : "C:\\Game\\data\\" + own;
     }},
    {"a bucket of the patch's own folder",
     [] {
       const std::string own = OwnFolderIn("C:\\Game");
       return own.empty() ? own : "C:\\Game\\" + own + "\\0";
     }},
};

class FolderRace : public testing::Test {
protected:
  // The product, and outside it files named as the patch names its own and
  // its targets, which a junction would lead it to.
  void Prepare() {
    Reset();
    SetBackground(Bitmap(4, 4));
    sim::AddFile("C:\\Game\\a.dat", "old a");
    sim::AddFile("C:\\Game\\data\\x.bin", "old x");
    for (const char* name : {"a.dat", "x.bin", "y.bin", "0\\0.new", "0\\0.old", "0\\1.new", "0\\1.old", "0\\2.new"})
      sim::AddFile(std::string(kOutside) + "\\" + name, std::string("precious ") + name);
    SetPayload(0, "new a");
    SetPayload(1, "new x");
    SetPayload(2, "new y");
    SetScript("*PatchType\r\n\t1\r\n%OutFiles\r\n\ta.dat\r\n\tdata\\x.bin\r\n\tdata\\y.bin\r\n%%\r\n");
  }

  // Runs the patch with the attack made right before file operation `at`
  // of it: whether the system let the attack through.
  bool RunAttacked(const Attack& attack, long long at) {
    Prepare();
    Start().edtTargetDir->SetText(kGame);
    sim::ClearBoxes();
    const long long first = sim::FileOperationCount();
    bool tried = false, made = false;
    sim::SetBetweenOperations([&](long long n) {
      if (tried || n - first != at) return;
      tried = true;
      const std::string folder = attack.folder();
      made = !folder.empty() && SwapForJunction(folder);
    });
    FormMain->btnStart->Click();
    sim::SetBetweenOperations(nullptr);
    return made;
  }
};

TEST_F(FolderRace, AJunctionSwappedInAtAnyInstantLeadsNowhere) {
  Prepare();
  const Tree outside = Under(kOutside);
  Start().edtTargetDir->SetText(kGame);
  const long long before = sim::FileOperationCount();
  FormMain->btnStart->Click();
  const long long operations = sim::FileOperationCount() - before;
  const Tree patched = Under("C:\\Game");
  ASSERT_EQ(sim::Boxes().back().text, "修正処理が正常に終了しました");
  ASSERT_GT(operations, 20);

  for (const Attack& attack : kAttacks) {
    SCOPED_TRACE(attack.name);
    int madeBefore = 0;
    for (long long at = 0; at <= operations; ++at) {
      SCOPED_TRACE("before operation " + std::to_string(at));
      const bool made = RunAttacked(attack, at);
      madeBefore += made;
      EXPECT_EQ(Under(kOutside), outside);
      ASSERT_EQ(sim::Boxes().size(), 1u);
      if (sim::Boxes()[0].text == "修正処理が正常に終了しました") {
        for (const auto& [name, e] : patched)
          if (name.find("data") != 0 || !made) {
            const sim::SimEntry* now = sim::FindEntry(std::string(kGame) + name);
            EXPECT_TRUE(now && *now == e) << name;
          }
      }
    }
    // A folder that is held cannot be moved: only before the patch opens it
    // (or after it is done with it) does the attack get through at all.
    EXPECT_LT(madeBefore, operations / 2);
  }
}

// A folder of the patch's own is not the users': while the patch runs, no
// ordinary program can put a file into it, move it or remove it.
TEST_F(FolderRace, OwnFoldersRefuseOrdinaryPrograms) {
  Prepare();
  Start().edtTargetDir->SetText(kGame);
  bool looked = false;
  sim::SetBeforeRename([&](const std::string&, const std::string&) {
    if (looked) return true;
    looked = true;
    const std::string own = "C:\\Game\\" + OwnFolderIn("C:\\Game");
    EXPECT_FALSE(sim::UserAddFile(own + "\\0\\planted.txt", "x"));
    EXPECT_FALSE(sim::UserAddFile(own + "\\planted.txt", "x"));
    EXPECT_FALSE(sim::UserRename(own, own + ".moved"));
    EXPECT_FALSE(sim::UserRemove(own));
    EXPECT_FALSE(sim::UserRename("C:\\Game\\data", "C:\\Game\\data.moved"));  // held
    EXPECT_FALSE(sim::UserRename("C:\\Game", "C:\\Game.moved"));
    return true;
  });
  FormMain->btnStart->Click();
  sim::SetBeforeRename(nullptr);
  EXPECT_TRUE(looked);
  EXPECT_EQ(sim::Boxes().back().text, "修正処理が正常に終了しました");
}

// One run at a time: a second run on a folder that a run holds fails at once
// and touches nothing, its recovery included.
TEST_F(FolderRace, ASecondRunOnTheSameFolderChangesNothing) {
  Prepare();
  sim::AddFile("C:\\Game\\~pelkor.journal", "a journal of the first run's");
  const Tree before = sim::Snapshot();
  TFolder first;
  ASSERT_EQ(TFolder::OpenRoot(kGame, first), kNoError);
  Start().edtTargetDir->SetText(kGame);
  sim::ClearBoxes();
  FormMain->btnStart->Click();
  EXPECT_EQ(sim::Snapshot(), before);
  ASSERT_EQ(sim::Boxes().size(), 1u);
  EXPECT_EQ(sim::Boxes()[0].text, "修正に失敗しました");
}

}  // namespace

namespace {

// The journal is held from its making to its removal: no ordinary program
// can move it away mid-run (to put it back later and have a later run undo
// this patch), remove it, or put another file in its place.
TEST_F(FolderRace, TheJournalCannotBeMovedOrReplacedWhileARunHoldsIt) {
  Prepare();
  Start().edtTargetDir->SetText(kGame);
  int looked = 0;
  sim::SetBeforeRename([&](const std::string&, const std::string&) {
    ++looked;
    EXPECT_FALSE(sim::UserRename("C:\\Game\\~pelkor.journal", "C:\\Game\\stash.journal"));
    EXPECT_FALSE(sim::UserRemove("C:\\Game\\~pelkor.journal"));
    EXPECT_FALSE(sim::UserAddFile("C:\\Game\\~pelkor.journal", ""));
    return true;
  });
  FormMain->btnStart->Click();
  sim::SetBeforeRename(nullptr);
  EXPECT_EQ(looked, 3);
  EXPECT_EQ(sim::Boxes().back().text, "修正処理が正常に終了しました");
  EXPECT_FALSE(sim::FindEntry("C:\\Game\\~pelkor.journal"));
  EXPECT_FALSE(sim::FindEntry("C:\\Game\\stash.journal"));
}

// A file the patch adds takes the access list of a file that lay at its name
// only when the machine's own accounts own that file: a user who planted one
// that everyone may change would otherwise be able to replace the new one.
TEST_F(FolderRace, AnAddedFileNeverTakesAPlantedAccessList) {
  Prepare();
  ASSERT_TRUE(sim::UserAddFile("C:\\Game\\data\\y.bin", "planted"));
  sim::FindEntry("C:\\Game\\data\\y.bin")->access = "everyone: full control";
  sim::FindEntry("C:\\Game\\a.dat")->access = "administrators and the game's service";
  sim::FindEntry("C:\\Game\\data\\x.bin")->owner = "TrustedInstaller";
  sim::FindEntry("C:\\Game\\data\\x.bin")->access = "as the installer service set it";
  Start().edtTargetDir->SetText(kGame);
  FormMain->btnStart->Click();
  ASSERT_EQ(sim::Boxes().back().text, "修正処理が正常に終了しました");
  EXPECT_EQ(sim::FindEntry("C:\\Game\\data\\y.bin")->bytes, "new y");
  EXPECT_EQ(sim::FindEntry("C:\\Game\\data\\y.bin")->access, "");  // the folder's
  EXPECT_EQ(sim::FindEntry("C:\\Game\\a.dat")->access, "administrators and the game's service");
  EXPECT_EQ(sim::FindEntry("C:\\Game\\data\\x.bin")->access, "as the installer service set it");
}

// The folder written is the folder the user saw: a folder on the way to it
// swapped for a junction between the moment it was shown and the start, or
// the folder itself moved away and another made at its name, is refused
// with nothing written anywhere.
TEST_F(FolderRace, TheFolderWrittenIsTheFolderShown) {
  const struct {
    const char* name;
    std::function<bool()> swap;
  } cases[] = {
      {"a junction on the way",
       [] { return sim::UserRename("C:\\Users\\bob\\Lib", "C:\\Users\\bob\\Lib.moved") && sim::UserAddLink("C:\\Users\\bob\\Lib", "C:\\Vendor"); }},
      {"another folder of the same name",
       [] {
         sim::UserRename("C:\\Users\\bob\\Lib\\Game", "C:\\Users\\bob\\Game.moved");
         sim::AddFolder("C:\\Users\\bob\\Lib\\Game");
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    SetBackground(Bitmap(4, 4));
    SetPayload(0, "new a");
    SetScript("*PatchType\r\n\t1\r\n%OutFiles\r\n\ta.dat\r\n%%\r\n");
    sim::AddFile("C:\\Users\\bob\\Lib\\Game\\a.dat", "old a");
    sim::AddFile("C:\\Vendor\\Game\\a.dat", "the vendor's a");
    sim::SetBrowseAnswer("C:\\Users\\bob\\Lib\\Game");
    TFormMain& form = Start();
    form.lblChangePath->OnClick();
    ASSERT_EQ(form.edtTargetDir->Text(), "C:\\Users\\bob\\Lib\\Game\\");
    ASSERT_TRUE(c.swap());
    const Tree before = sim::Snapshot();
    sim::ClearBoxes();
    form.btnStart->Click();
    EXPECT_EQ(sim::Snapshot(), before);
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, "修正に失敗しました");
  }
  // Shown and started on the same folder, through a link that was there all
  // along: the user's own layout, written.
  Reset();
  SetBackground(Bitmap(4, 4));
  SetPayload(0, "new a");
  SetScript("*PatchType\r\n\t1\r\n%OutFiles\r\n\ta.dat\r\n%%\r\n");
  sim::AddFile("C:\\Vendor\\Game\\a.dat", "old a");
  sim::AddLink("C:\\Users\\bob\\Lib", "C:\\Vendor");
  sim::SetBrowseAnswer("C:\\Users\\bob\\Lib\\Game");
  TFormMain& form = Start();
  form.lblChangePath->OnClick();
  sim::ClearBoxes();
  form.btnStart->Click();
  ASSERT_EQ(sim::Boxes().size(), 1u);
  EXPECT_EQ(sim::Boxes()[0].text, "修正処理が正常に終了しました");
  EXPECT_EQ(sim::FindEntry("C:\\Vendor\\Game\\a.dat")->bytes, "new a");
}

}  // namespace
