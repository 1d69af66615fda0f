// The power may fail after any file operation of a patch, even while it rolls
// back. For every such instant: no target is ever missing, the next run puts
// the folder back to exactly its old or exactly its new state with nothing of
// ours left, and applying the patch then gives the new state.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "app/engine/FolderTree.h"
#include "app/engine/PatchEngine.h"
#include "platform/Exceptions.h"
#include "platform/sim/SimForms.h"
#include "platform/sim/SimFileSystem.h"
#include "tests/unit/support/InstallerWorld.h"

namespace {

using namespace testworld;
using Tree = std::map<std::string, sim::SimEntry>;

const char kFolder[] = "C:\\Game\\";

struct Shape {
  const char* name;
  std::map<std::string, std::string> files;  // before the patch, relative to the folder
  std::vector<std::pair<std::string, std::string>> entries;  // output entry, payload
  std::function<void()> stage;  // after start-up, before the patch
  bool fails = false;           // the patch fails and changes nothing
};

void Prepare(const Shape& shape) {
  Reset();
  SetBackground(Bitmap(4, 4));
  sim::AddFolder(kFolder);
  for (const auto& [name, bytes] : shape.files) {
    sim::AddFile(kFolder + name, bytes);
    sim::FindEntry(kFolder + name)->hidden = true;  // kept by the replacement
    sim::FindEntry(kFolder + name)->access = "only " + name;
  }
  std::string lines;
  for (size_t i = 0; i < shape.entries.size(); ++i) {
    lines += "\t" + shape.entries[i].first + "\r\n";
    SetPayload(static_cast<int>(i), shape.entries[i].second);
  }
  SetScript("*PatchType\r\n\t1\r\n%OutFiles\r\n" + lines + "%%\r\n");
}

// The installer started on the folder as it is, ready for its button.
void StartInstaller(const Shape& shape) {
  Start().edtTargetDir->SetText(kFolder);
  sim::ClearBoxes();
  if (shape.stage) shape.stage();
}

// Runs the patch with the power cut after `operations` file operations
// (negative: never); the number of file operations it made.
long long Apply(long long operations) {
  sim::CutPowerAfter(operations);
  const long long before = sim::FileOperationCount();
  FormMain->btnStart->Click();
  const long long made = sim::FileOperationCount() - before;
  sim::CutPowerAfter(-1);
  sim::SetBeforeRename(nullptr);
  return made;
}

// What the next run does first, alone.
void RecoverNow() {
  TFolder root;
  ASSERT_EQ(TFolder::OpenRoot(kFolder, root), kNoError);
  TFolderTree tree(std::move(root));
  RecoverFolder(tree);
}

bool HasOwnFiles(const Tree& tree) {
  for (const auto& [path, e] : tree)
    if (path.find("~pelkor") != std::string::npos) return true;
  return false;
}

// Each shape's folder before and after the patch, and what a run without a
// cut costs in file operations.
struct Outcome {
  Tree before, after;
  long long operations;
};

Outcome Measure(const Shape& shape) {
  Prepare(shape);
  StartInstaller(shape);
  Outcome o;
  o.before = sim::Snapshot();
  o.operations = Apply(-1);
  o.after = sim::Snapshot();
  return o;
}

// Each target holds the payload of the last entry that names it.
void CheckNewContent(const Shape& shape) {
  for (size_t i = 0; i < shape.entries.size(); ++i) {
    const sim::SimEntry* target = sim::FindEntry(kFolder + shape.entries[i].first);
    ASSERT_TRUE(target) << shape.entries[i].first;
    bool later = false;
    for (size_t j = i + 1; j < shape.entries.size(); ++j) later = later || sim::FindEntry(kFolder + shape.entries[j].first) == target;
    if (!later) {
      EXPECT_EQ(target->bytes, shape.entries[i].second) << shape.entries[i].first;
    }
  }
}

void CheckNoTargetMissing(const Shape& shape) {
  for (const auto& [name, bytes] : shape.files)
    EXPECT_TRUE(sim::FindEntry(kFolder + name)) << name << " is missing at the cut";
}

const Shape kShapes[] = {
    {"new files", {}, {{"a.dat", "A"}, {"b.dat", "BB"}}, nullptr},
    {"replaced files", {{"a.dat", "old a"}, {"b.dat", "old b"}}, {{"a.dat", "A"}, {"b.dat", "BBBBBBBBBB"}}, nullptr},
    {"a name staged twice",
     {{"same.bin", "old same"}},
     {{"same.bin", "first"}, {"n.bin", "n1"}, {"SAME.bin", "second"}, {"N.bin", "n2"}},
     nullptr},
    {"a sub-folder",
     {{"data\\x.bin", "old x"}},
     {{"data\\x.bin", "X"}, {"data\\y.bin", "Y"}, {"z.bin", "Z"}},
     nullptr},
    {"a volume without hard links",
     {{"a.dat", "old a"}, {"b.dat", "old b"}},
     {{"a.dat", "A"}, {"b.dat", "B"}},
     [] { sim::SetHardLinks(false); }},
    {"a failed swap, then the cut during its rollback",
     {{"a.dat", "old a"}, {"b.dat", "old b"}},
     {{"a.dat", "A"}, {"b.dat", "B"}, {"c.dat", "C"}},
     [] { sim::SetBeforeRename([](const std::string&, const std::string& to) { return to != "C:\\Game\\c.dat"; }); },
     true},
    {"a volume flushed as a whole",
     {{"a.dat", "old a"}},
     {{"a.dat", "A"}, {"b.dat", "B"}},
     [] { sim::SetVolumeFlushes(true); }},
    // FAT: a file renamed over a target takes the number of the old file it
    // replaced, and a copy the number of a name freed in its folder.
    {"a volume whose numbers follow the folder entry",
     {{"a.dat", "old a"}, {"b.dat", "old b"}, {"data\\x.bin", "old x"}},
     {{"a.dat", "A"}, {"b.dat", "B"}, {"data\\x.bin", "X"}, {"a.dat", "A2"}},
     [] {
       sim::SetNumbering(sim::Numbering::ByEntry);
       sim::SetHardLinks(false);
     }},
    {"a failed swap where numbers follow the folder entry",
     {{"a.dat", "old a"}, {"b.dat", "old b"}, {"c.dat", "old c"}},
     {{"a.dat", "A"}, {"b.dat", "B"}, {"c.dat", "C"}},
     [] {
       sim::SetNumbering(sim::Numbering::ByEntry);
       sim::SetHardLinks(false);
       sim::SetBeforeRename([](const std::string&, const std::string& to) { return to != "C:\\Game\\c.dat"; });
     },
     true},
    {"a server that numbers nothing",
     {{"a.dat", "old a"}},
     {{"a.dat", "A"}, {"b.dat", "B"}},
     [] { sim::SetNumbering(sim::Numbering::Zero); }},
    {"a server that refuses second names and the old file's rights",
     {{"a.dat", "old a"}},
     {{"a.dat", "A"}, {"b.dat", "B"}},
     [] {
       sim::SetLinkRefusal(errorAccessDenied);
       sim::SetRightsRefusal(errorInvalidOwner);
     }},
};

TEST(CrashRecovery, EveryCutEndsInTheOldOrTheNewFolder) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const Outcome whole = Measure(shape);
    ASSERT_FALSE(HasOwnFiles(whole.after));
    if (!shape.fails) {
      ASSERT_EQ(sim::Boxes().size(), 1u);
      for (const auto& [name, bytes] : shape.files) {  // kept attributes, and access where the volume takes it
        EXPECT_TRUE(sim::FindEntry(kFolder + name)->hidden) << name;
        if (!sim::RightsRefusal()) {
          EXPECT_EQ(sim::FindEntry(kFolder + name)->access, "only " + name);
        }
      }
      CheckNewContent(shape);
    } else {
      EXPECT_EQ(whole.after, whole.before);
    }
    EXPECT_GT(whole.operations, 10);
    for (long long cut = 0; cut < whole.operations; ++cut) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(whole.operations));
      Prepare(shape);
      StartInstaller(shape);
      Apply(cut);
      CheckNoTargetMissing(shape);

      // Every other time the next run's own patch does the recovery.
      if (cut % 2 == 0) {
        ASSERT_NO_THROW(RecoverNow());
        const Tree recovered = sim::Snapshot();
        EXPECT_TRUE(recovered == whole.before || recovered == whole.after);
      }
      StartInstaller(shape);  // the same installer again, on the recovered folder
      Apply(-1);
      EXPECT_EQ(sim::Snapshot(), whole.after);
    }
  }
}

// A target that another program takes after it was swapped cannot be put back
// until that program lets go; every other target is put back at once, and
// the next run finishes the job.
TEST(CrashRecovery, ARollbackGoesOnPastATargetItCannotPutBackYet) {
  const Shape shape{"held",
                    {{"x.dat", "old x"}, {"a.dat", "old a"}, {"y.dat", "old y"}},
                    {{"x.dat", "X"}, {"a.dat", "A"}, {"y.dat", "Y"}},
                    [] {
                      sim::SetBeforeRename([](const std::string&, const std::string& to) {
                        if (to != "C:\\Game\\y.dat") return true;
                        sim::FindEntry("C:\\Game\\a.dat")->lockedOpen = true;  // swapped already
                        return false;
                      });
                    }};
  Prepare(shape);
  const Tree before = sim::Snapshot();
  StartInstaller(shape);
  Apply(-1);
  ASSERT_EQ(sim::Boxes().size(), 1u);
  EXPECT_EQ(sim::FindEntry("C:\\Game\\x.dat")->bytes, "old x");  // put back, though a.dat could not be
  EXPECT_EQ(sim::FindEntry("C:\\Game\\a.dat")->bytes, "A");
  EXPECT_TRUE(sim::FindEntry("C:\\Game\\~pelkor.journal"));
  sim::FindEntry("C:\\Game\\a.dat")->lockedOpen = false;
  ASSERT_NO_THROW(RecoverNow());
  EXPECT_EQ(sim::Snapshot(), before);
}

}  // namespace

namespace {

// The kept copy of an old file (a volume that makes no second name) is known
// by the number the journal took before its target was swapped, never by its
// size: after a cut, a file of the old one's size put in its place is not
// put back over the target, and nothing changes.
TEST(CrashRecovery, AKeptCopyIsKnownByItsNumberNotItsSize) {
  const Shape shape{"copies",
                    {{"game.exe", "the old game"}},
                    {{"game.exe", "the new game"}},
                    [] { sim::SetLinkRefusal(errorAccessDenied); }};
  const Outcome whole = Measure(shape);
  bool tried = false;
  for (long long cut = 0; cut < whole.operations && !tried; ++cut) {
    Prepare(shape);
    StartInstaller(shape);
    Apply(cut);
    const sim::SimEntry* game = sim::FindEntry("C:\\Game\\game.exe");
    std::string kept;
    for (const auto& [path, e] : sim::Snapshot())
      if (path.size() > 6 && path.compare(path.size() - 6, 6, "\\0.old") == 0) kept = path;
    if (!game || game->bytes != "the new game" || kept.empty()) continue;
    tried = true;
    SCOPED_TRACE("cut after " + std::to_string(cut));
    sim::RemoveEntry(kept);
    sim::AddFile(kept, "a forgery!!!");  // the old game's size
    const Tree before = sim::Snapshot();
    EXPECT_ANY_THROW(RecoverNow());
    EXPECT_EQ(sim::Snapshot(), before);
  }
  EXPECT_TRUE(tried);
}

}  // namespace
