// The parts of a script that make a package a whole update: read as the
// packer writes them, and refused, naming the entry, when the installer could
// not act on them safely.
#include <gtest/gtest.h>

#include <string>

#include "package/Ttinycnf.h"
#include "package/UpdateScript.h"
#include "platform/Classes.h"

namespace {

// Two different 64-character runs, the length a SHA-256 digest has in hex. The "a short digest"
// case drops one character to get 63.
const std::string kOld(64, 'a'), kNew(64, 'b');

// Returns ReadUpdateScript's message, where "" means the script was accepted.
std::string ReadFrom(const std::string& script, package::UpdateScript& out) {
  TStringList lines;
  lines.SetText(script.data(), script.size());
  return package::ReadUpdateScript(TTinyCnf(lines), out);
}

TEST(UpdateScript, ReadsEveryPart) {
  package::UpdateScript u;
  // A RemoveFiles entry is size, digest, then a name that may contain blanks. A ProductRoot of
  // "..\\.." counts as 2 levels.
  ASSERT_EQ(ReadFrom("*PatchType\r\n\t1\r\n%NewFolders\r\n\tdata\r\n\tdata\\新しい\r\n%%\r\n"
                     "%RemoveFiles\r\n\t120 " + kOld + " old file.dll\r\n%%\r\n"
                     "%RemoveFolders\r\n\tolddata\\sub\r\n\tolddata\r\n%%\r\n"
                     "%ProductFiles\r\n\t" + kOld + " " + kNew + " bin\\game.exe\r\n%%\r\n*ProductRoot\r\n\t..\\..\r\n",
                     u),
            "");
  EXPECT_EQ(u.newFolders, (std::vector<std::string>{"data", "data\\新しい"}));
  ASSERT_EQ(u.removeFiles.size(), 1u);
  EXPECT_EQ(u.removeFiles[0].name, "old file.dll");
  EXPECT_EQ(u.removeFiles[0].size, 120u);
  EXPECT_EQ(u.removeFolders, (std::vector<std::string>{"olddata\\sub", "olddata"}));
  ASSERT_EQ(u.productFiles.size(), 1u);
  EXPECT_EQ(u.productFiles[0].name, "bin\\game.exe");
  EXPECT_NE(u.productFiles[0].oldSha256, u.productFiles[0].newSha256);
  EXPECT_EQ(u.productRootLevels, 2);
  package::UpdateScript none;
  // A script with only output files and no update parts reads as Empty.
  EXPECT_EQ(ReadFrom("*PatchType\r\n\t1\r\n%OutFiles\r\n\ta.dat\r\n%%\r\n", none), "");
  EXPECT_TRUE(none.Empty());
}

TEST(UpdateScript, RefusesWhatCannotBeActedOnSafely) {
  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"a folder outside", "%NewFolders\r\n\t..\\x\r\n%%\r\n"},
      {"a folder on a drive", "%NewFolders\r\n\tC:\\x\r\n%%\r\n"},
      {"a folder of the installer's own name", "%NewFolders\r\n\t~pelkor1\r\n%%\r\n"},
      {"a child before its parent", "%NewFolders\r\n\ta\\b\r\n\ta\r\n%%\r\n"},
      {"a folder twice", "%NewFolders\r\n\ta\r\n\tA\r\n%%\r\n"},
      {"a parent removed before its child", "%RemoveFolders\r\n\ta\r\n\ta\\b\r\n%%\r\n"},
      {"no size", "%RemoveFiles\r\n\t" + kOld + " a.dll\r\n%%\r\n"},
      {"a short digest", "%RemoveFiles\r\n\t1 " + kOld.substr(1) + " a.dll\r\n%%\r\n"},
      {"a device", "%RemoveFiles\r\n\t1 " + kOld + " nul\r\n%%\r\n"},
      {"a file removed twice", "%RemoveFiles\r\n\t1 " + kOld + " a.dll\r\n\t2 " + kOld + " A.DLL\r\n%%\r\n"},
      {"a product file with one digest", "%ProductFiles\r\n\t" + kOld + " a.exe\r\n%%\r\n"},
      {"a root that goes down", "*ProductRoot\r\n\tbin\r\n"},
      {"a root with a drive", "*ProductRoot\r\n\tC:\\\r\n"},
  };
  for (const auto& c : cases) {
    package::UpdateScript u;
    // Seeded so that each refusal can be seen to leave the output as it was.
    u.newFolders = {"untouched"};
    EXPECT_NE(ReadFrom(c.script, u), "") << c.name;
    EXPECT_EQ(u.newFolders, std::vector<std::string>{"untouched"}) << c.name;
  }
}

TEST(UpdateScript, TheProductRootGoesUpFromTheShortcutsFolder) {
  std::string root;
  // Drops the given number of trailing folders from a folder path ending in "\". "C:\\Game\\" has
  // only one folder to drop, so asking for 2 fails, and a drive root has none.
  ASSERT_TRUE(package::ApplyProductRoot("C:\\Game\\bin\\", 1, root));
  EXPECT_EQ(root, "C:\\Game\\");
  ASSERT_TRUE(package::ApplyProductRoot("C:\\Game\\bin\\x64\\", 2, root));
  EXPECT_EQ(root, "C:\\Game\\");
  ASSERT_TRUE(package::ApplyProductRoot("C:\\ゲーム表\\bin\\", 1, root));  // 表's second byte is "\"
  EXPECT_EQ(root, "C:\\ゲーム表\\");
  EXPECT_FALSE(package::ApplyProductRoot("C:\\Game\\", 2, root));
  EXPECT_FALSE(package::ApplyProductRoot("C:\\", 1, root));
}

}  // namespace
