// Special folders, environment expansion and the file test against the real
// system, through TpkFile where the locator's logic is involved.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "locator/Tpkfile.h"
#include "platform/Files.h"
#include "platform/Shell.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WideText932.h"

namespace {

// Put into out-parameters before a call, so a test can see that a failing call left them
// untouched.
const std::string kUnchanged = "unchanged";

// Converts UTF-16 to code page 932 bytes; a failed conversion is a non-fatal test failure, and
// whatever out then holds is returned.
std::string Narrow(const std::wstring& wide) {
  std::string out;
  EXPECT_TRUE(Narrow932(wide.c_str(), wide.size(), out));
  return out;
}

// True only for an existing directory; a missing path gives INVALID_FILE_ATTRIBUTES and so false.
bool IsFolder(const std::string& path) {
  const DWORD a = GetFileAttributesW(Widen932(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Both the user and the common Programs folders must resolve to existing folders whose paths end
// in "\Start Menu\Programs".
TEST(RealShell, ProgramsFoldersAreNamedWithTheirPaths) {
  for (const int csidl : {csidlPrograms, csidlCommonPrograms}) {
    std::string path = kUnchanged;
    ASSERT_TRUE(TpkFile().GetSpecialFolderPath(csidl, path)) << csidl;
    EXPECT_TRUE(IsFolder(path)) << path;
    const std::string tail = "\\Start Menu\\Programs";
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail) << path;
  }
}

// CSIDL_DRIVES has no file-system path, so the lookup must fail and leave path as it was.
TEST(RealShell, AFolderWithoutAFileSystemPathIsNotNamed) {
  std::string path = kUnchanged;
  EXPECT_FALSE(TpkFile().GetSpecialFolderPath(CSIDL_DRIVES, path));
  EXPECT_EQ(path, kUnchanged);
}

// PELKOR_TEST is deleted after every test, since passing null to SetEnvironmentVariableW removes
// the variable.
class RealEnvironment : public ::testing::Test {
protected:
  void TearDown() override { SetEnvironmentVariableW(L"PELKOR_TEST", nullptr); }
  static void Set(const std::wstring& value) { SetEnvironmentVariableW(L"PELKOR_TEST", value.c_str()); }
};

TEST_F(RealEnvironment, ExpandsInCodePage932) {
  Set(L"C:\\ゲーム\\年表");
  std::string path = "%PELKOR_TEST%\\サンプル";
  ASSERT_TRUE(TpkFile().ExpandEnvironment(path));
  EXPECT_EQ(path, "C:\\ゲーム\\年表\\サンプル");

  // An undefined variable stays as written and the expansion still reports success.
  path = "%PELKOR_UNDEFINED%\\x";
  ASSERT_TRUE(TpkFile().ExpandEnvironment(path));
  EXPECT_EQ(path, "%PELKOR_UNDEFINED%\\x");
}

TEST_F(RealEnvironment, AnExpansionLongerThanTheFirstBufferComesWhole) {
  // 200 double-byte characters: 200 UTF-16 units, 400 bytes in code page 932.
  Set(std::wstring(200, L'表'));
  std::string path = "%PELKOR_TEST%";
  ASSERT_TRUE(TpkFile().ExpandEnvironment(path));
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "表";
  EXPECT_EQ(path, expected);

  // The second case has text after the variable, so both the longer value and its tail must come
  // through.
  Set(L"C:\\" + std::wstring(1000, L'x'));
  path = "%PELKOR_TEST%\\Programs";
  ASSERT_TRUE(TpkFile().ExpandEnvironment(path));
  EXPECT_EQ(path, "C:\\" + std::string(1000, 'x') + "\\Programs");
}

// U+AC00 has no code page 932 form, so the expansion must fail and path must keep its unexpanded
// text.
TEST_F(RealEnvironment, AnExpansionThatCodePage932CannotExpressFails) {
  Set(L"C:\\\uac00");  // Hangul
  std::string path = "%PELKOR_TEST%\\Programs";
  EXPECT_FALSE(TpkFile().ExpandEnvironment(path));
  EXPECT_EQ(path, "%PELKOR_TEST%\\Programs");
}

TEST(RealFiles, FileExistsIsTrueForFilesOnly) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  // The process id in the folder name keeps parallel runs apart.
  const std::wstring folder = std::wstring(temp) + L"pelkor-files-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring file = folder + L"\\年表.exe";
  ASSERT_TRUE(ScopedFileHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)));

  // FileExists must be true for the file, also with a doubled delimiter. It must be false for the
  // folder, the folder with a trailing backslash, a missing file and an empty path.
  const std::string base = Narrow(folder);
  EXPECT_TRUE(FileExists(base + "\\年表.exe"));
  EXPECT_TRUE(FileExists(base + "\\\\年表.exe"));  // the system folds doubled delimiters
  EXPECT_FALSE(FileExists(base));
  EXPECT_FALSE(FileExists(base + "\\"));
  EXPECT_FALSE(FileExists(base + "\\missing.exe"));
  EXPECT_FALSE(FileExists(""));

  DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
