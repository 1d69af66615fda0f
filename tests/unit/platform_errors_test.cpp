// The platform's errors as the simulated world raises them: a refused file
// keeps the code Windows gives for that refusal.
#include <gtest/gtest.h>

#include <functional>

#include "platform/Exceptions.h"
#include "platform/FileOps.h"
#include "platform/FileTransaction.h"
#include "platform/sim/SimFileSystem.h"

namespace {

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

  // Staging the target fails with the fault's code and kind of error.
  static void ExpectRefusal(const FileFault& f) {
    static const unsigned char kData[] = "new";
    TFileTransaction transaction;
    try {
      transaction.Stage(f.target, kData, sizeof kData);
      ADD_FAILURE() << "staged";
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.ErrorCode(), f.code);
      EXPECT_EQ(dynamic_cast<const EWriteError*>(&e) != nullptr, f.writeError);
      EXPECT_NE(e.Message().find("（エラー コード " + std::to_string(f.code) + "）"), std::string::npos) << e.Message();
    }
  }
};

TEST_F(FileFaults, CarryTheSystemsCode) {
  const FileFault faults[] = {
      {"missing folder", [] {}, "C:\\Game\\nowhere\\b.dat", errorPathNotFound, false},
      {"read-only target", [] { sim::FindEntry("C:\\Game\\a.dat")->readOnly = true; }, "C:\\Game\\a.dat",
       errorAccessDenied, false},
      {"target is a folder", [] { sim::AddFolder("C:\\Game\\d"); }, "C:\\Game\\d", errorAccessDenied, false},
      {"target held open", [] { sim::FindEntry("C:\\Game\\a.dat")->lockedOpen = true; }, "C:\\Game\\a.dat",
       errorSharingViolation, false},
      {"folder not writable", [] { sim::FindEntry("C:\\Game")->denyWrite = true; }, "C:\\Game\\b.dat",
       errorAccessDenied, false},
      {"disk full", [] { sim::SetFreeSpace(1); }, "C:\\Game\\b.dat", errorDiskFull, true},
  };
  for (const FileFault& f : faults) {
    SCOPED_TRACE(f.name);
    SetUp();
    f.stage();
    ExpectRefusal(f);
  }
}

TEST_F(FileFaults, ATempFileInAMissingFolderIsPathNotFound) {
  static const unsigned char kData[] = "x";
  try {
    WriteTempFile("C:\\Game\\nowhere\\", kData, sizeof kData);
    FAIL() << "written";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.ErrorCode(), errorPathNotFound);
    EXPECT_NE(e.Message().find("C:\\Game\\nowhere\\"), std::string::npos) << e.Message();
  }
}

}  // namespace
