// From two versions of a product to a verified installer in one command
// (--from OLD --to NEW): what it writes and says, and everything it refuses
// with nothing written, not even its own package folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tools/pack/cli/Packer.h"
#include "tools/pack/tests/TestImage.h"

using namespace pack;
using namespace packtest;

namespace {

#define UTF8(text) std::string(reinterpret_cast<const char*>(u8##text))

const std::string kHead = "*PatchType\r\n\t1\r\n*LinkPath\r\n\tx\\y.lnk\r\n*Caption\r\n\tc\r\n*GameTitle\r\n\tg\r\n";

class UpdateTest : public testing::Test {
protected:
  void SetUp() override {
    StubShape shape;
    shape.sections = {{".text", Pattern(3000, 1), kCode}, {".rsrc", "", kData}};
    shape.resourceIndex = 1;
    dir.Write("stub.exe", BuildImage(shape));
    std::filesystem::create_directories(dir.Path("out"));
    // A program that changes a little, a file and a folder the new version
    // drops, and two new folders, one inside the other, with a new file.
    dir.Write("v1/bin/game.exe", Pattern(60000, 2));
    dir.Write("v1/bin/gone.dll", "old library");
    dir.Write("v1/olddocs/readme.txt", "read me");
    dir.Write("v2/bin/game.exe", Pattern(60000, 2) + "version 2");
    dir.Write(UTF8("v2/新規/下位/追加.dat"), "new");
    dir.Write(UTF8("v2/新規/追加の写し.dat"), "new");  // the same file again: stored once
    dir.Write("tpl/template.txt", kHead + "*ProductRoot\r\n\t..\r\n");
    std::filesystem::copy_file(PELKOR_SOURCE_DIR "/resources/sample/background.bmp", dir.Path("tpl/background.bmp"));
  }

  int Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunPacker(args, out, err);
    output = out.str();
    messages = err.str();
    return code;
  }
  // Packs into the test's stub.
  int Pack(std::vector<std::string> args) {
    args.insert(args.begin(), {"--stub", dir.Path("stub.exe")});
    return Run(args);
  }

  std::vector<std::string> Folder(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path(relative)))
      names.push_back(e.path().filename().u8string());
    return names;
  }

  TempDir dir;
  std::string output, messages;
};

TEST_F(UpdateTest, FromTwoFoldersToAVerifiedInstaller) {
  const std::string exe = dir.Path("out/patch.exe");
  ASSERT_EQ(Pack({"--from", dir.Path("v1"), "--to", dir.Path("v2"), "--script", dir.Path("tpl/template.txt"), "-o", exe}),
            0)
      << messages;
  EXPECT_EQ(messages, "");
  const size_t made = output.find("made the package from " + dir.Path("v1") + " and " + dir.Path("v2") +
                                  ": 1 changed and 2 added files; 2 folders to create, 2 files and 1 folder to remove, "
                                  "1 product file\n");
  const size_t removes = output.find("the installer removes 2 files and 1 folder that the new version no longer has: "
                                     "bin/gone.dll, olddocs/readme.txt, olddocs\n");
  const size_t wrote = output.find("wrote " + exe + ": ");
  EXPECT_NE(output.find(", 1 file stored once for another entry\n"), std::string::npos) << output;
  const size_t intact = output.find(exe + ": intact: 3 payloads match their recorded sizes and CRC-32s and SHA-256s "
                                          "(1 decoded, 1 delta against " + dir.Path("v1") + ")");
  const size_t applied = output.find(exe + ": applied to " + dir.Path("v1") + " by the installer's own engine, it makes " +
                                    dir.Path("v2") + " exactly");
  EXPECT_TRUE(made < removes && removes < wrote && wrote < intact && intact < applied && applied != std::string::npos)
      << output;
  // The package it made is gone; so is every other file of its own.
  EXPECT_EQ(Folder("out"), std::vector<std::string>{"patch.exe"});

  ASSERT_EQ(Run({"--verify", "--from", dir.Path("v1"), exe}), 0) << messages;
  ASSERT_EQ(Run({"--list", exe}), 0) << messages;
  EXPECT_NE(output.find("same as RESOURCE_FILE"), std::string::npos) << output;
  for (const std::string& part :
       {UTF8("folders to create: 2\n  新規\n  新規\\下位\n"), std::string("files to remove: 2\n  11 bytes  bin\\gone.dll\n"),
        std::string("folders to remove: 1\n  olddocs\n"), std::string("product files: 1\n  bin\\game.exe\n"),
        std::string("product root: .. (1 folder up from the shortcut's target)\n")})
    EXPECT_NE(output.find(part), std::string::npos) << part << "\n" << output;
}

// The proof names each way the engine's result differs from the version
// given as the new one: a file the installer does not write, one it writes
// otherwise, a folder it does not make, a file it does not remove.
TEST_F(UpdateTest, TheEnginesResultIsHeldAgainstTheNewVersion) {
  const std::string exe = dir.Path("out/patch.exe");
  ASSERT_EQ(Pack({"--from", dir.Path("v1"), "--to", dir.Path("v2"), "--script", dir.Path("tpl/template.txt"), "-o", exe}),
            0)
      << messages;
  ASSERT_EQ(Run({"--verify", "--from", dir.Path("v1"), "--to", dir.Path("v2"), exe}), 0) << messages;
  std::filesystem::copy(dir.Path("v2"), dir.Path("v3"), std::filesystem::copy_options::recursive);
  dir.Write("v3/bin/game.exe", Pattern(60000, 2) + "version 3");
  dir.Write("v3/bin/gone.dll", "old library");
  dir.Write("v3/extra/more.txt", "more");
  EXPECT_EQ(Run({"--verify", "--from", dir.Path("v1"), "--to", dir.Path("v3"), exe}), 1);
  for (const std::string& named :
       {std::string("bin/game.exe: not the new version's bytes"), std::string("extra/more.txt: the new version's file is not written"),
        std::string("extra/: the new version's folder is not made"),
        std::string("bin/gone.dll: removed, but the new version has it")})
    EXPECT_NE(messages.find(named), std::string::npos) << named << "\n" << messages;
  EXPECT_EQ(Run({"--verify", "--to", dir.Path("v2"), exe}), 2);
}

TEST_F(UpdateTest, RefusesWithNothingWritten) {
  // The template's own entries come before the shortcut: a message about it
  // names the template's line, not the line of the script made from it.
  dir.Write("bad/template.txt", "%OutFiles\r\n\tstale\r\n%%\r\n*PatchType\r\n\t1\r\n*LinkPath\r\n\t\r\n");
  std::filesystem::copy_file(dir.Path("tpl/background.bmp"), dir.Path("bad/background.bmp"));
  dir.Write("bare/template.txt", kHead);
  const std::string v1 = dir.Path("v1"), v2 = dir.Path("v2"), tpl = dir.Path("tpl/template.txt"), exe = dir.Path("out/p.exe");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exit;
    std::string says;
  } cases[] = {
      {"the same version twice", {"--from", v1, "--to", v1, "--script", tpl, "-o", exe}, 1,
       "there is nothing to patch"},
      {"a template the package cannot be packed with",
       {"--from", v1, "--to", v2, "--script", dir.Path("bad/template.txt"), "-o", exe}, 1,
       dir.Path("bad/template.txt") + ":7: error: \"*LinkPath\" is empty"},
      {"no template", {"--from", v1, "--to", v2, "--picture", dir.Path("tpl/background.bmp"), "-o", exe}, 2,
       "--to needs --script TEMPLATE"},
      {"no picture", {"--from", v1, "--to", v2, "--script", dir.Path("bare/template.txt"), "-o", exe}, 2,
       "--to needs the window's picture"},
      {"the installer inside the new version", {"--from", v1, "--to", v2, "--script", tpl, "-o", v2 + "/p.exe"}, 2,
       "which it is made from: write it elsewhere"},
      {"no old version", {"--to", v2, "--script", tpl, "-o", exe}, 2, "--to NEW_DIR needs --from OLD_DIR"},
      {"a package folder too", {"--from", v1, "--to", v2, "--script", tpl, "-o", exe, dir.Path("tpl")}, 2,
       "take no package folder"},
      {"no deltas", {"--raw", "--from", v1, "--to", v2, "--script", tpl, "-o", exe}, 2,
       "--raw and --from exclude each other"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pack(c.args), c.exit) << c.name;
    EXPECT_NE(messages.find(c.says), std::string::npos) << c.name << "\n" << messages;
    EXPECT_TRUE(Folder("out").empty()) << c.name;
    EXPECT_EQ(Folder("v2").size(), 2u) << c.name;  // bin, 新規
  }
}

// Packed against the new version by mistake, every delta would be empty and
// the installer would patch no user's folder.
TEST_F(UpdateTest, PackingAgainstTheNewVersionIsRefused) {
  ASSERT_EQ(Run({"--diff", "--script", dir.Path("tpl/template.txt"), dir.Path("v1"), dir.Path("v2"), dir.Path("made")}), 0)
      << messages;
  std::filesystem::copy_file(dir.Path("tpl/background.bmp"), dir.Path("made/background.bmp"));
  EXPECT_EQ(Pack({"--from", dir.Path("v2"), "-o", dir.Path("out/p.exe"), dir.Path("made")}), 1);
  EXPECT_NE(messages.find(dir.Path("v2") + ": error: --from: the folder is already the new version"), std::string::npos)
      << messages;
  EXPECT_TRUE(Folder("out").empty());
  EXPECT_EQ(Pack({"--from", dir.Path("v1"), "-o", dir.Path("out/p.exe"), dir.Path("made")}), 0) << messages;
}

}  // namespace
