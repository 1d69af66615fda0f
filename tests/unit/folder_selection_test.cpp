// Choosing the target folder through the folder browser.
#include <gtest/gtest.h>

#include "platform/sim/SimFolderBrowser.h"
#include "tests/unit/support/InstallerWorld.h"

namespace {

using namespace testworld;

// The fixed tail of the browser's title, which follows the product's title in double quotes.
const char kPrompt[] = "がインストールされているディレクトリを指定してください";

class FolderSelection : public testing::Test {
protected:
  // Builds a fresh installer whose script has the product-title entry only when a title is given,
  // and an empty list of output files.
  TFormMain& StartWithTitle(const std::string* title) {
    Reset();
    SetBackground(Bitmap(4, 4));
    SetScript((title ? "*GameTitle\r\n\t" + *title + "\r\n" : std::string()) + "*PatchType\r\n\t1\r\n%OutFiles\r\n%%");
    return Start();
  }
};

// The third title holds percent signs and format specifiers, so it must appear as is; with no
// title entry the quotes stay empty.
TEST_F(FolderSelection, TheBrowserIsTitledWithTheProductAndStartsAtTheField) {
  const std::string product = "製品", percent = "100% 製品 %d%s";
  const std::pair<const std::string*, std::string> cases[] = {
      {&product, "\"製品\"" + std::string(kPrompt)},
      {nullptr, "\"\"" + std::string(kPrompt)},
      {&percent, "\"100% 製品 %d%s\"" + std::string(kPrompt)},
  };
  for (const auto& [title, expected] : cases) {
    TFormMain& form = StartWithTitle(title);
    form.edtTargetDir->SetText("C:\\Old\\");
    form.lblChangePath->OnClick();
    ASSERT_EQ(sim::BrowseCount(), 1);
    EXPECT_EQ(sim::LastBrowseRequest().title, expected);
    EXPECT_EQ(sim::LastBrowseRequest().initialFolder, "C:\\Old\\");
    EXPECT_EQ(sim::LastBrowseRequest().owner, form.Handle());
    EXPECT_FALSE(sim::LastBrowseRequest().hasRoot);
  }
}

// One backslash is added only when the chosen path lacks one, so a drive root or a path already
// ending in one is shown unchanged.
TEST_F(FolderSelection, TheChosenFolderEndsInOneDelimiter) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Games\\Product", "C:\\Games\\Product\\"},
      {"C:\\", "C:\\"},
      {"C:\\表", "C:\\表\\"},  // the trail byte of 表 is 0x5C and is no delimiter
      {"C:\\Games\\", "C:\\Games\\"},
  };
  for (const auto& [chosen, shown] : cases) {
    TFormMain& form = StartWithTitle(nullptr);
    sim::SetBrowseAnswer(chosen);
    form.lblChangePath->OnClick();
    EXPECT_EQ(form.edtTargetDir->Text(), shown) << chosen;
  }
}

// An empty answer leaves the field as it was, and a real choice updates it without enabling or
// disabling Start, whichever state Start was in.
TEST_F(FolderSelection, CancelKeepsTheFieldAndNoChoiceTouchesTheStartButton) {
  for (bool startEnabled : {true, false}) {
    TFormMain& form = StartWithTitle(nullptr);
    form.actStart->SetEnabled(startEnabled);
    form.edtTargetDir->SetText("C:\\Kept\\");
    sim::SetBrowseAnswer("");  // cancelled, or a choice without a file-system path
    form.lblChangePath->OnClick();
    EXPECT_EQ(form.edtTargetDir->Text(), "C:\\Kept\\");
    sim::SetBrowseAnswer("D:\\New");
    form.lblChangePath->OnClick();
    EXPECT_EQ(form.edtTargetDir->Text(), "D:\\New\\");
    EXPECT_EQ(form.actStart->Enabled(), startEnabled);
  }
}

// The label's click goes through the action, so with the action disabled the browser never opens,
// as the count shows.
TEST_F(FolderSelection, TheClickRunsTheActionOnlyWhileItIsEnabled) {
  TFormMain& form = StartWithTitle(nullptr);
  form.actChangePath->SetEnabled(false);
  form.lblChangePath->OnClick();
  EXPECT_EQ(sim::BrowseCount(), 0);
  form.actChangePath->SetEnabled(true);
  form.lblChangePath->OnClick();
  EXPECT_EQ(sim::BrowseCount(), 1);
}

}  // namespace
