// What start-up shows for the product's shortcut that "*LinkPath" names: the
// folder it proposes in the field, or the message that the product may not be
// installed, or the error that ended start-up.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/Shell.h"
#include "platform/sim/SimForms.h"
#include "platform/sim/SimRegistry.h"
#include "platform/sim/SimShell.h"
#include "tests/unit/support/InstallerWorld.h"

namespace {

using namespace testworld;

const std::string kPrograms = "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
const std::string kLink = "サンプル\\サンプル製品.lnk";
const std::string kShortcut = kPrograms + "\\" + kLink;

std::string NotFound(const std::string& linkPath) {
  return "プログラムメニュー内に" + linkPath + "が見つかりません\n対象ソフトがインストールされていない可能性があります";
}

struct Detection {
  const char* name;
  std::string linkPath;
  std::function<void()> world;  // the shortcut, beside the user's Programs folder
  std::string field;
  std::string box;  // empty: none shown
  bool errorDisplay;
};

TEST(TargetDetection, WhatTheUserSeesForEachShortcut) {
  const Detection cases[] = {
      {"target in a folder", kLink, [] { sim::AddShortcut(kShortcut, "C:\\Games\\Product\\product.exe"); },
       "C:\\Games\\Product\\", "", false},
      {"second byte 0x5C is no delimiter", kLink, [] { sim::AddShortcut(kShortcut, "C:\\Games\\年表.exe"); },
       "C:\\Games\\", "", false},
      {"only the drive's colon", kLink, [] { sim::AddShortcut(kShortcut, "C:product.exe"); }, "C:\\", "", false},
      // A lone "\" would send the patch into the root of the current drive.
      {"no file-system target", kLink, [] { sim::AddShortcut(kShortcut, ""); }, "", NotFound(kLink), false},
      {"target beyond code page 932", kLink, [] { sim::AddShortcutBeyondCp932(kShortcut); }, "", NotFound(kLink),
       false},
      {"no such shortcut", kLink, [] {}, "", NotFound(kLink), false},
      {"empty link path", "", [] { sim::AddShortcut(kShortcut, "C:\\Games\\Product\\product.exe"); }, "",
       NotFound(""), false},
      {"registry error", kLink,
       [] {
         sim::RemoveShellFolder(csidlPrograms);
         sim::SetRegistryValue(TRootKey::CurrentUser,
                               "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Programs",
                               sim::regDword, std::string(4, '\0'));
         sim::AddShortcut(kShortcut, "C:\\Games\\Product\\product.exe");
       },
       "", "レジストリ値 Programs のデータ型が正しくありません", true},
  };
  for (const Detection& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    sim::ClearShell();
    sim::ClearRegistry();
    sim::SetShellFolder(csidlPrograms, kPrograms);
    c.world();
    SetBackground(Bitmap());
    SetScript(Script("*LinkPath\r\n\t" + c.linkPath + "\r\n%OutFiles\r\n\tupdate.dat\r\n%%"));

    TFormMain& form = Start();
    EXPECT_EQ(form.edtTargetDir->Text(), c.field);
    // Start-up goes on to the output list only with a folder in the field.
    EXPECT_EQ(form.actStart->Enabled(), !c.field.empty());
    if (c.box.empty()) {
      EXPECT_TRUE(sim::Boxes().empty());
      continue;
    }
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, c.box);
    EXPECT_EQ(sim::Boxes()[0].caption, "pelkorPatch");
    EXPECT_EQ(sim::Boxes()[0].error, c.errorDisplay);
  }
}

}  // namespace
