// A package made from two versions of a product turns the old one into the
// new one whole: the folders the new version adds, the files it changes and
// adds, the files and folders it drops, and nothing of the user's touched.
// A failure, a crash or a power cut at any instant leaves the old version
// exactly, or (after the last swap) the new one, once the next run is done.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "app/engine/FolderTree.h"
#include "app/engine/PatchEngine.h"
#include "platform/Exceptions.h"
#include "platform/Sha256.h"
#include "platform/Shell.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimForms.h"
#include "platform/sim/SimShell.h"
#include "tests/unit/support/InstallerWorld.h"

namespace {

using namespace testworld;
using Tree = std::map<std::string, sim::SimEntry>;

const char kFolder[] = "C:\\Game\\";
const std::string kPrograms = "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
const std::string kShortcut = kPrograms + "\\Game\\game.lnk";

// The paths where two trees differ, for a message that names them.
std::string Differences(const Tree& a, const Tree& b) {
  std::string out;
  for (const auto& [path, e] : a)
    if (!b.count(path) || !(b.at(path) == e)) out += " " + path;
  for (const auto& [path, e] : b)
    if (!a.count(path)) out += " +" + path;
  return out;
}
#define EXPECT_TREE(actual, expected) EXPECT_EQ(Differences(actual, expected), "")

std::string Hex(const std::string& bytes) { return DigestHex(Sha256(bytes.data(), bytes.size())); }

// The old version, and the user's save in a folder of its own.
const std::map<std::string, std::string> kOld = {
    {"bin\\game.exe", "the old game"}, {"data\\a.pak", "old a"},        {"old.dll", "a dll it drops"},
    {"olddata\\x.bin", "old x"},       {"olddata\\sub\\y.bin", "old y"}, {"readme.txt", "readme"},
    {"saves\\save.dat", "the user's save"}};
// What the new version writes, by output entry.
const std::vector<std::pair<std::string, std::string>> kWritten = {
    {"bin\\game.exe", "the new game"}, {"data\\a.pak", "new a, longer"}, {"新しい\\深い\\b.dat", "b"}, {"新しい\\c.dat", "c"}};

std::string Script(const std::map<std::string, std::string>& old) {
  std::string s = "*PatchType\r\n\t1\r\n*LinkPath\r\n\tGame\\game.lnk\r\n*ProductRoot\r\n\t..\r\n%NewFolders\r\n\t新しい\r\n\t新しい\\深い\r\n%%\r\n%OutFiles\r\n";
  for (const auto& w : kWritten) s += "\t" + w.first + "\r\n";
  s += "%%\r\n%RemoveFiles\r\n";
  for (const char* name : {"old.dll", "olddata\\x.bin", "olddata\\sub\\y.bin"})
    s += "\t" + std::to_string(old.at(name).size()) + " " + Hex(old.at(name)) + " " + name + "\r\n";
  s += "%%\r\n%RemoveFolders\r\n\tolddata\\sub\r\n\tolddata\r\n%%\r\n%ProductFiles\r\n\t" + Hex("readme") + " " +
       Hex("readme") + " readme.txt\r\n%%\r\n";
  return s;
}

class WholeUpdate : public testing::Test {
protected:
  // The old version in place, the installer started on it through its
  // shortcut, which names the program in bin\.
  void Prepare(const std::function<void()>& world = nullptr) {
    Reset();
    SetBackground(Bitmap(4, 4));
    for (const auto& [name, bytes] : kOld) sim::AddFile(kFolder + name, bytes);
    for (size_t i = 0; i < kWritten.size(); ++i) SetPayload(static_cast<int>(i), kWritten[i].second);
    SetScript(Script(kOld));
    sim::SetShellFolder(csidlPrograms, kPrograms);
    sim::AddShortcut(kShortcut, "C:\\Game\\bin\\game.exe");
    if (world) world();
    Start();
    sim::ClearBoxes();
  }

  static Tree NewVersion() {
    Reset();
    for (const auto& [name, bytes] : kOld) sim::AddFile(kFolder + name, bytes);
    for (const auto& w : kWritten) {
      sim::RemoveEntry(kFolder + w.first);
      sim::AddFile(kFolder + w.first, w.second);
    }
    for (const char* gone : {"old.dll", "olddata\\sub\\y.bin", "olddata\\x.bin", "olddata\\sub", "olddata"})
      sim::RemoveEntry(kFolder + std::string(gone));
    sim::AddShortcut(kShortcut, "C:\\Game\\bin\\game.exe");
    return sim::Snapshot();
  }

  static std::string Box() { return sim::Boxes().empty() ? "" : sim::Boxes().back().text; }
};

TEST_F(WholeUpdate, TheOldVersionBecomesTheNewOneAndASecondRunChangesNothing) {
  const Tree expected = NewVersion();
  Prepare();
  EXPECT_EQ(FormMain->edtTargetDir->Text(), kFolder) << Box();  // one level above the shortcut's bin\ .
  FormMain->btnStart->Click();
  ASSERT_EQ(Box(), "修正処理が正常に終了しました");
  EXPECT_TREE(sim::Snapshot(), expected);
  Start().edtTargetDir->SetText(kFolder);
  sim::ClearBoxes();
  FormMain->btnStart->Click();
  EXPECT_EQ(Box(), "修正処理が正常に終了しました");
  EXPECT_TREE(sim::Snapshot(), expected);
}

// What is the user's stays: a dropped file they changed, and a folder the
// new version drops that still holds a file of theirs.
TEST_F(WholeUpdate, NothingOfTheUsersIsRemoved) {
  Prepare([] {
    sim::FindEntry("C:\\Game\\old.dll")->bytes = "changed by the user";
    sim::AddFile("C:\\Game\\olddata\\sub\\mine.txt", "the user's notes");
  });
  FormMain->btnStart->Click();
  ASSERT_EQ(Box(), "修正処理が正常に終了しました");
  EXPECT_EQ(sim::FindEntry("C:\\Game\\old.dll")->bytes, "changed by the user");
  EXPECT_EQ(sim::FindEntry("C:\\Game\\olddata\\sub\\mine.txt")->bytes, "the user's notes");
  EXPECT_FALSE(sim::FindEntry("C:\\Game\\olddata\\x.bin"));
  EXPECT_FALSE(sim::FindEntry("C:\\Game\\olddata\\sub\\y.bin"));
  EXPECT_TRUE(sim::FindEntry("C:\\Game\\新しい\\深い\\b.dat"));
}

// Each failure leaves the old version byte for byte: no folder made, no
// file missing, nothing of the installer's.
TEST_F(WholeUpdate, AFailureLeavesTheOldVersionExactly) {
  const struct {
    const char* name;
    std::function<void()> world;
  } cases[] = {
      {"another program takes a changed target once the new files are staged",
       [] {
         sim::SetBeforeRename([](const std::string&, const std::string& to) {
           if (to == "C:\\Game\\bin\\game.exe") sim::FindEntry("C:\\Game\\data\\a.pak")->lockedOpen = true;
           return true;
         });
       }},
      {"another program holds the dropped file open", [] { sim::FindEntry("C:\\Game\\old.dll")->lockedOpen = true; }},
      {"the folder is not the product's", [] { sim::FindEntry("C:\\Game\\readme.txt")->bytes = "another product"; }},
      {"a file where a new folder is to be", [] { sim::AddFile("C:\\Game\\新しい", "a file"); }},
      {"no room for the new files", [] { sim::SetFreeSpace(4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.world);
    const Tree before = sim::Snapshot();
    for (auto& [path, e] : const_cast<Tree&>(before)) e.lockedOpen = false;
    FormMain->btnStart->Click();
    sim::SetBeforeRename(nullptr);
    EXPECT_EQ(Box(), "修正に失敗しました");
    EXPECT_TREE(sim::Snapshot(), before);
  }
}

// The power may fail after any file operation: the next run puts the
// folder back to the old version or finishes the new one, and then applies
// the patch; every file and folder ends as in the new version.
TEST_F(WholeUpdate, EveryCutEndsInTheOldOrTheNewVersion) {
  const Tree expected = NewVersion();
  for (bool hardLinks : {true, false}) {
    SCOPED_TRACE(hardLinks ? "hard links" : "copies");
    const auto world = [&] { sim::SetHardLinks(hardLinks); };
    Prepare(world);
    const Tree before = sim::Snapshot();
    const long long start = sim::FileOperationCount();
    FormMain->btnStart->Click();
    const long long operations = sim::FileOperationCount() - start;
    ASSERT_EQ(Differences(sim::Snapshot(), expected), "");
    for (long long cut = 0; cut < operations; ++cut) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(operations));
      Prepare(world);
      sim::CutPowerAfter(cut);
      FormMain->btnStart->Click();
      sim::CutPowerAfter(-1);
      for (const char* kept : {"saves\\save.dat", "readme.txt"}) EXPECT_TRUE(sim::FindEntry(kFolder + std::string(kept)));
      TFolder root;
      ASSERT_EQ(TFolder::OpenRoot(kFolder, root), kNoError);
      {
        TFolderTree tree(std::move(root));
        ASSERT_NO_THROW(RecoverFolder(tree));
      }
      const Tree recovered = sim::Snapshot();
      EXPECT_TRUE(recovered == before || recovered == expected);
      Start().edtTargetDir->SetText(kFolder);
      sim::ClearBoxes();
      FormMain->btnStart->Click();
      EXPECT_EQ(Box(), "修正処理が正常に終了しました");
      EXPECT_TREE(sim::Snapshot(), expected);
    }
  }
}

// Without the parts of an update, a sub-folder the user lacks fails the
// patch at its entry, as it always did.
TEST_F(WholeUpdate, WithoutThemAMissingFolderStillFailsThePatch) {
  Reset();
  SetBackground(Bitmap(4, 4));
  sim::AddFile("C:\\Game\\game.exe", "old");
  SetPayload(0, "new");
  SetPayload(1, "b");
  SetScript("*PatchType\r\n\t1\r\n%OutFiles\r\n\tgame.exe\r\n\t新しい\\b.dat\r\n%%\r\n");
  Start().edtTargetDir->SetText(kFolder);
  const Tree before = sim::Snapshot();
  sim::ClearBoxes();
  FormMain->btnStart->Click();
  EXPECT_EQ(Box(), "修正に失敗しました");
  EXPECT_TREE(sim::Snapshot(), before);
}

}  // namespace
