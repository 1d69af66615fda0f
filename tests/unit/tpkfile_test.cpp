/*
 * Tests the TpkFile lookups against the simulated shell, registry, file system and COM.
 * FindProgramsShortcut joins the link path to the user's Programs folder, then to the common one.
 * Each folder comes from the shell, or from the registry when the shell lacks it.
 * ExpandEnvironment expands a registry value, asking for a second buffer only when the first is
 * too small. ResolveShortcut reads a link's stored target and initialises and uninitialises COM
 * within each call. SetUp gives both Programs folders from the shell and a USERPROFILE for the
 * expansions.
 */
#include "locator/Tpkfile.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Shell.h"
#include "platform/sim/SimCom.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimRegistry.h"
#include "platform/sim/SimShell.h"

namespace {

const std::string kUserPrograms = "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
const std::string kCommonPrograms = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
const std::string kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const std::string kUserShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const std::string kLink = "サンプル\\サンプル製品.lnk";
// Each output starts as this value, so a test can tell whether a call wrote it.
const std::string kUnchanged = "unchanged";

class ProgramsShortcut : public ::testing::Test {
protected:
  void SetUp() override {
    sim::ClearFiles();
    sim::ClearRegistry();
    sim::ClearShell();
    sim::SetShellFolder(csidlPrograms, kUserPrograms);
    sim::SetShellFolder(csidlCommonPrograms, kCommonPrograms);
    sim::AddFolder(kUserPrograms);
    sim::AddFolder(kCommonPrograms);
    sim::SetEnvironmentVariable("USERPROFILE", "C:\\Users\\me");
  }

  // Joins with a single backslash, as the lookup is expected to.
  static std::string In(const std::string& folder, const std::string& link = kLink) { return folder + "\\" + link; }

  // The path found, or kUnchanged when nothing was.
  static std::string Find(const std::string& link = kLink) {
    // The call must return true exactly when it wrote the output.
    std::string shortcut = kUnchanged;
    const bool found = TpkFile().FindProgramsShortcut(link, shortcut);
    EXPECT_EQ(found, shortcut != kUnchanged);
    return shortcut;
  }
};

TEST_F(ProgramsShortcut, UserFolderWinsOverCommonFolder) {
  sim::AddShortcut(In(kUserPrograms), "C:\\Games\\user.exe");
  sim::AddShortcut(In(kCommonPrograms), "C:\\Games\\common.exe");
  EXPECT_EQ(Find(), In(kUserPrograms));
}

TEST_F(ProgramsShortcut, CommonFolderIsSearchedAfterAMissInTheUserFolder) {
  sim::AddShortcut(In(kCommonPrograms), "C:\\Games\\common.exe");
  EXPECT_EQ(Find(), In(kCommonPrograms));
}

TEST_F(ProgramsShortcut, NeitherFolderHoldsIt) { EXPECT_EQ(Find(), kUnchanged); }

// A folder at the shortcut's path is skipped, and the search goes on to the common folder.
TEST_F(ProgramsShortcut, AFolderNamedLikeTheShortcutDoesNotCount) {
  sim::AddFolder(In(kUserPrograms));
  EXPECT_EQ(Find(), kUnchanged);
  sim::AddShortcut(In(kCommonPrograms), "C:\\Games\\common.exe");
  EXPECT_EQ(Find(), In(kCommonPrograms));
}

// With no shell answer, the user folder comes from the "Shell Folders" Programs value, with
// %USERPROFILE% expanded. That folder still wins over the common one.
TEST_F(ProgramsShortcut, WithoutTheShellTheUserFolderComesFromTheRegistryExpanded) {
  sim::RemoveShellFolder(csidlPrograms);
  sim::SetRegistryValue(TRootKey::CurrentUser, kShellFolders, "Programs", sim::regSz, "%USERPROFILE%\\Menu");
  sim::AddShortcut(In("C:\\Users\\me\\Menu"), "C:\\Games\\user.exe");
  sim::AddShortcut(In(kCommonPrograms), "C:\\Games\\common.exe");
  EXPECT_EQ(Find(), In("C:\\Users\\me\\Menu"));
}

// With no registry value either, the user candidate is dropped instead of ending the search.
TEST_F(ProgramsShortcut, WithoutShellOrRegistryForTheUserTheCommonFolderIsSearched) {
  sim::RemoveShellFolder(csidlPrograms);
  sim::AddShortcut(In(kCommonPrograms), "C:\\Games\\common.exe");
  EXPECT_EQ(Find(), In(kCommonPrograms));
}

TEST_F(ProgramsShortcut, WithoutTheShellTheCommonFolderComesFromUserShellFolders) {
  sim::RemoveShellFolder(csidlPrograms);
  sim::RemoveShellFolder(csidlCommonPrograms);
  // The all-users location reads the user's "User Shell Folders" entry, not "Shell Folders".
  sim::SetRegistryValue(TRootKey::CurrentUser, kUserShellFolders, "Programs", sim::regExpandSz,
                        "%USERPROFILE%\\Expanded");
  sim::AddShortcut(In("C:\\Users\\me\\Expanded"), "C:\\Games\\user.exe");
  EXPECT_EQ(Find(), In("C:\\Users\\me\\Expanded"));

  // Once that shortcut is removed, nothing else is found.
  sim::RemoveEntry(In("C:\\Users\\me\\Expanded"));
  EXPECT_EQ(Find(), kUnchanged);
}

// A path from the shell is used as given: no expansion is attempted, so no buffer size is
// recorded.
TEST_F(ProgramsShortcut, AFolderNamedByTheShellIsNeverExpanded) {
  sim::SetEnvironmentVariable("DIR", "Elsewhere");
  sim::SetShellFolder(csidlPrograms, "C:\\%DIR%\\Programs");
  sim::AddShortcut(In("C:\\%DIR%\\Programs"), "C:\\Games\\user.exe");
  EXPECT_EQ(Find(), In("C:\\%DIR%\\Programs"));
  EXPECT_TRUE(sim::ExpansionBufferSizes().empty());
}

// A failed expansion does not drop the candidate. The raw registry text is used as the folder.
TEST_F(ProgramsShortcut, AFailedExpansionLeavesTheRegistryTextAsItIs) {
  sim::RemoveShellFolder(csidlPrograms);
  sim::SetRegistryValue(TRootKey::CurrentUser, kShellFolders, "Programs", sim::regSz, "D:\\Menu");
  sim::SetExpansionFails(true);
  sim::AddShortcut(In("D:\\Menu"), "C:\\Games\\user.exe");
  EXPECT_EQ(Find(), In("D:\\Menu"));
}

TEST_F(ProgramsShortcut, AnExpandedFolderLongerThanTheFirstBufferIsUsedWhole) {
  const std::string profile = "C:\\" + std::string(300, 'p');
  sim::SetEnvironmentVariable("USERPROFILE", profile);
  sim::RemoveShellFolder(csidlPrograms);
  sim::SetRegistryValue(TRootKey::CurrentUser, kShellFolders, "Programs", sim::regSz, "%USERPROFILE%\\Menu");
  sim::AddShortcut(In(profile + "\\Menu"), "C:\\Games\\user.exe");
  EXPECT_EQ(Find(), In(profile + "\\Menu"));
  // The profile is 303 characters, and "\\Menu" adds 5 and the NUL 1, so 309 are needed. The
  // second buffer asked for is 310, after the first one of 260.
  const uint32_t needed = static_cast<uint32_t>(profile.size() + 5 + 1);
  EXPECT_EQ(sim::ExpansionBufferSizes(), (std::vector<uint32_t>{260, needed + 1}));
}

TEST_F(ProgramsShortcut, LeadingDelimitersAndEmptyFallbackValuesJoinLikeAnyOther) {
  // A link path with its own leading "\" gives a doubled delimiter, which
  // Windows reads as one.
  sim::AddShortcut(In(kUserPrograms), "C:\\Games\\user.exe");
  EXPECT_EQ(Find("\\" + kLink), kUserPrograms + "\\\\" + kLink);

  // A fallback key without its value reads as empty: the candidate is the
  // link path rooted at the current drive.
  sim::RemoveShellFolder(csidlPrograms);
  sim::RemoveShellFolder(csidlCommonPrograms);
  sim::SetRegistryValue(TRootKey::CurrentUser, kShellFolders, "Other", sim::regSz, "x");
  sim::AddShortcut("C:\\" + kLink, "C:\\Games\\root.exe");
  // An empty folder joined with the delimiter gives "\\" plus the link path, which is found at the
  // root of drive C.
  EXPECT_EQ(Find(), "\\" + kLink);
}

// A backslash is added unless the folder already ends in a real one. The 0x5C trail byte of 表 is
// not a real one.
TEST_F(ProgramsShortcut, JoinsFolderAndLinkPathWithOneDelimiter) {
  const std::pair<std::string, std::string> cases[] = {
      {"D:\\", "D:\\" + kLink},                 // a drive root already ends in one
      {"C:\\年表", "C:\\年表\\" + kLink},       // 表 ends in the byte 0x5C: still gets one
      {"C:\\Menu\\", "C:\\Menu\\" + kLink},
  };
  for (const auto& [folder, expected] : cases) {
    sim::SetShellFolder(csidlPrograms, folder);
    sim::AddShortcut(expected, "C:\\Games\\user.exe");
    EXPECT_EQ(Find(), expected) << folder;
    sim::RemoveEntry(expected);
  }
}

TEST_F(ProgramsShortcut, LinkPathsThatNameNoFileAreNotFound) {
  sim::AddFolder(kUserPrograms + "\\サンプル");
  sim::AddShortcut(In(kCommonPrograms), "C:\\Games\\common.exe");
  // Empty, a lone delimiter, or one that leads to a folder: never a folder as the shortcut.
  for (const std::string link : {"", "\\", "\\サンプル", "サンプル"}) {
    EXPECT_EQ(Find(link), kUnchanged) << link;
  }
}

// A non-text value raises ERegistryException out of the search, and the output is left unchanged.
TEST_F(ProgramsShortcut, ARegistryValueThatIsNotTextPassesItsErrorOn) {
  sim::RemoveShellFolder(csidlPrograms);
  sim::SetRegistryValue(TRootKey::CurrentUser, kShellFolders, "Programs", sim::regDword, std::string(4, '\0'));
  std::string shortcut = kUnchanged;
  EXPECT_THROW(TpkFile().FindProgramsShortcut(kLink, shortcut), ERegistryException);
  EXPECT_EQ(shortcut, kUnchanged);
}

// A 259-character value fits in 260 bytes with its NUL. A 260-character value needs 261 and gets a
// second buffer of length + 2, for example 1002 for 1000.
TEST(ExpandEnvironment, GrowsTheBufferOnlyWhenTheFirstIsTooSmall) {
  sim::ClearShell();
  const std::string name = "%LONG%";
  for (const size_t length : {size_t{0}, size_t{259}, size_t{260}, size_t{1000}}) {
    sim::ClearShell();
    sim::SetEnvironmentVariable("LONG", std::string(length, 'x'));
    std::string path = name;
    EXPECT_TRUE(TpkFile().ExpandEnvironment(path));
    EXPECT_EQ(path, std::string(length, 'x'));
    const std::vector<uint32_t> sizes =
        length < 260 ? std::vector<uint32_t>{260} : std::vector<uint32_t>{260, static_cast<uint32_t>(length + 2)};
    EXPECT_EQ(sim::ExpansionBufferSizes(), sizes) << length;
  }
}

// On failure the call returns false and leaves the text unexpanded.
TEST(ExpandEnvironment, FailureLeavesThePathAlone) {
  sim::ClearShell();
  sim::SetExpansionFails(true);
  std::string path = "%USERPROFILE%\\Menu";
  EXPECT_FALSE(TpkFile().ExpandEnvironment(path));
  EXPECT_EQ(path, "%USERPROFILE%\\Menu");
}

// A link of every kind, together with a real file, a non-shortcut file and a folder named like
// links.
class ResolveShortcut : public ::testing::Test {
protected:
  void SetUp() override {
    sim::ClearFiles();
    sim::ClearShell();
    sim::AddFile("C:\\Games\\Product\\product.exe", "MZ");
    sim::AddShortcut("C:\\Links\\product.lnk", "C:\\Games\\Product\\product.exe");
    sim::AddShortcut("C:\\Links\\vanished.lnk", "C:\\Games\\Gone\\gone.exe");
    sim::AddShortcut("C:\\Links\\no path.lnk", "");
    sim::AddShortcutBeyondCp932("C:\\Links\\hangul.lnk");
    sim::AddFile("C:\\Links\\text.lnk", "not a shortcut");
    sim::AddFolder("C:\\Links\\folder.lnk");
  }

  // Checks one COM initialise and uninitialise pair per call, and that every link object created
  // was released.
  static void ExpectComUsedOnce(int links) {
    const sim::ComCalls& com = sim::ComCallCounts();
    EXPECT_EQ(com.initialised, 1);
    EXPECT_EQ(com.uninitialised, 1);
    EXPECT_EQ(com.linksCreated, links);
    EXPECT_EQ(com.linksReleased, links);
  }
};

// A target is returned without checking that it exists, and an empty target is returned as it is.
// A target beyond code page 932, a non-shortcut file, a folder, a missing file and an empty path
// each return false and leave the output untouched. Even so, each call creates one link object and
// loads it once in mode 0.
TEST_F(ResolveShortcut, ReadsTheStoredTargetAsRecorded) {
  const std::tuple<std::string, bool, std::string> cases[] = {
      {"C:\\Links\\product.lnk", true, "C:\\Games\\Product\\product.exe"},
      {"C:\\Links\\vanished.lnk", true, "C:\\Games\\Gone\\gone.exe"},  // existence not tested
      {"C:\\Links\\no path.lnk", true, ""},                            // reported faithfully
      {"C:\\Links\\hangul.lnk", false, kUnchanged},                    // target beyond 932: never mangled
      {"C:\\Links\\text.lnk", false, kUnchanged},
      {"C:\\Links\\folder.lnk", false, kUnchanged},
      {"C:\\Links\\missing.lnk", false, kUnchanged},
      {"", false, kUnchanged},
  };
  for (const auto& [path, ok, target] : cases) {
    sim::ClearShell();
    std::string got = kUnchanged;
    EXPECT_EQ(TpkFile().ResolveShortcut(path, got), ok) << path;
    EXPECT_EQ(got, target) << path;
    ExpectComUsedOnce(1);
    EXPECT_EQ(sim::ComCallCounts().loadModes, std::vector<uint32_t>{0}) << "read-only load";
  }
}

// When no link object can be created, COM is still uninitialised, and the output is untouched.
TEST_F(ResolveShortcut, WithoutALinkObjectComIsStillUninitialised) {
  sim::SetLinkObjectAvailable(false);
  std::string target = kUnchanged;
  EXPECT_FALSE(TpkFile().ResolveShortcut("C:\\Links\\product.lnk", target));
  EXPECT_EQ(target, kUnchanged);
  ExpectComUsedOnce(0);
}

// Two calls on one object make two COM pairs, so no COM state is kept on the object between calls.
TEST_F(ResolveShortcut, EachCallInitialisesComByItself) {
  TpkFile file;
  std::string first, second;
  EXPECT_TRUE(file.ResolveShortcut("C:\\Links\\product.lnk", first));
  EXPECT_TRUE(file.ResolveShortcut("C:\\Links\\vanished.lnk", second));
  EXPECT_EQ(first, "C:\\Games\\Product\\product.exe");
  EXPECT_EQ(second, "C:\\Games\\Gone\\gone.exe");
  const sim::ComCalls& com = sim::ComCallCounts();
  EXPECT_EQ(com.initialised, 2);
  EXPECT_EQ(com.uninitialised, 2);
  EXPECT_EQ(com.linksReleased, 2);
}

}  // namespace
