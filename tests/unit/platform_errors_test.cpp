// The platform's errors as the simulated world raises them: a bad list index
// is the same range error the installer raises, and a refused file keeps the
// code Windows gives for that refusal.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/FileOps.h"
#include "app/engine/PatchEngine.h"
#include "platform/Forms.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimForms.h"

namespace {

TStringList ThreeLines() {
  TStringList list;
  list.Add("a");
  list.Add("");
  list.Add("c");
  return list;
}

// The message of the range error a call raises; empty when it raises none.
std::string RangeErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ERangeError& e) {
    EXPECT_EQ(e.ErrorCode(), 0u) << "not a fault the system reported";
    return e.Message();
  }
  return std::string();
}

TEST(StringListIndex, OutsideTheListRaisesTheRangeErrorAndChangesNothing) {
  const std::pair<int, const char*> cases[] = {
      {-1, "リストのインデックス (-1) が範囲外です"},
      {3, "リストのインデックス (3) が範囲外です"},
      {INT_MAX, "リストのインデックス (2147483647) が範囲外です"},
      {INT_MIN, "リストのインデックス (-2147483648) が範囲外です"},
  };
  for (const auto& [index, message] : cases) {
    SCOPED_TRACE(index);
    TStringList list = ThreeLines();
    EXPECT_EQ(RangeErrorOf([&] { (void)list[index]; }), message);
    EXPECT_EQ(RangeErrorOf([&] { (void)list.Strings(index); }), message);
    EXPECT_EQ(RangeErrorOf([&] { list.Delete(index); }), message);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0] + list[1] + list[2], "ac");
  }
  TStringList empty;
  EXPECT_EQ(RangeErrorOf([&] { (void)empty[0]; }), "リストのインデックス (0) が範囲外です");
}

TEST(StringListIndex, InsideTheListRaisesNothing) {
  TStringList list = ThreeLines();
  EXPECT_EQ(RangeErrorOf([&] { (void)list[2]; }), "");
  EXPECT_EQ(RangeErrorOf([&] { list.Delete(0); }), "");
  EXPECT_EQ(list[0] + "|" + list[1], "|c");
}

// What the user sees: the error box of the handler shows the range error's
// own message, as the installer does, not the text for an unknown error.
TEST(StringListIndex, ABadIndexInAHandlerShowsTheRangeErrorsMessage) {
  Application->SetTitle("pelkorPatch");
  sim::ClearBoxes();
  DispatchEvent([] {
    const TStringList list = ThreeLines();
    (void)list[list.Count()];
  });
  ASSERT_EQ(sim::Boxes().size(), 1u);
  EXPECT_EQ(sim::Boxes()[0].text, "リストのインデックス (3) が範囲外です");
  EXPECT_TRUE(sim::Boxes()[0].error);
}

TEST(SystemErrorMessages, NameWhatFailedAndTheCode) {
  EXPECT_EQ(EOSError("ウィンドウの作成", 1407).Message(), "ウィンドウの作成に失敗しました（エラー コード 1407）");
  EXPECT_EQ(EOSError("ウィンドウの作成", 1407).ErrorCode(), 1407u);
  EXPECT_EQ(EFCreateError("C:\\x\\a.dat", 3).Message(), "ファイル C:\\x\\a.dat を作成できません（エラー コード 3）");
  EXPECT_EQ(EWriteError("C:\\x\\a.dat", 112).Message(), "ファイル C:\\x\\a.dat に書き込めません（エラー コード 112）");
  // No code from the system: no code in the text either.
  EXPECT_EQ(EFCreateError("C:\\x\\a.dat", 0).Message(), "ファイル C:\\x\\a.dat を作成できません");
}

// The simulated machine refuses a file with the code Windows gives for the
// same refusal, so a test of either world can ask for the same number.
struct FileFault {
  const char* name;
  std::function<void()> stage;
  std::string target;
  uint32_t code;
  bool writeError;  // EWriteError rather than EFCreateError
};

class FileFaults : public testing::Test {
protected:
  void SetUp() override {
    sim::ClearFiles();
    sim::AddFolder("C:\\Game");
    sim::AddFile("C:\\Game\\a.dat", "old");
  }

  // The patch of the target fails with the fault's code and kind of error.
  static void ExpectRefusal(const FileFault& f) {
    static const unsigned char kData[] = "new";
    struct : TProgressSink {
      void SetTotal(uint64_t) override {}
      void Add(uint64_t) override {}
    } progress;
    try {
      ApplyPatch("C:\\Game\\", {{f.target, 0, {kData, sizeof kData, {}}}}, progress);
      ADD_FAILURE() << "applied";
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.ErrorCode(), f.code);
      EXPECT_EQ(dynamic_cast<const EWriteError*>(&e) != nullptr, f.writeError);
      EXPECT_NE(e.Message().find("（エラー コード " + std::to_string(f.code) + "）"), std::string::npos) << e.Message();
    }
  }
};

TEST_F(FileFaults, CarryTheSystemsCode) {
  const FileFault faults[] = {
      {"missing folder", [] {}, "nowhere\\b.dat", errorPathNotFound, false},
      {"read-only target", [] { sim::FindEntry("C:\\Game\\a.dat")->readOnly = true; }, "a.dat",
       errorAccessDenied, false},
      {"target is a folder", [] { sim::AddFolder("C:\\Game\\d"); }, "d", errorAccessDenied, false},
      {"target held open", [] { sim::FindEntry("C:\\Game\\a.dat")->lockedOpen = true; }, "a.dat",
       errorSharingViolation, false},
      {"folder not writable", [] { sim::FindEntry("C:\\Game")->denyWrite = true; }, "b.dat",
       errorAccessDenied, false},
      {"disk full", [] { sim::SetFreeSpace(1); }, "b.dat", errorDiskFull, true},
  };
  for (const FileFault& f : faults) {
    SCOPED_TRACE(f.name);
    SetUp();
    f.stage();
    ExpectRefusal(f);
  }
}

TEST_F(FileFaults, ANewFileInAMissingFolderIsPathNotFound) {
  TFolder root;
  ASSERT_EQ(TFolder::OpenRoot("C:\\Game\\", root), kNoError);
  TFolder missing;
  EXPECT_EQ(root.OpenFolder("nowhere", missing), errorFileNotFound);
  EXPECT_EQ(root.OpenFolder("a.dat", missing), errorPathNotFound);  // a file where a folder should be
}

}  // namespace
