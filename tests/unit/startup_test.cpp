// The window as the start-up sequence leaves it, for each kind of package.
#include <gtest/gtest.h>

#include "platform/sim/SimForms.h"
#include "platform/sim/SimResources.h"
#include "tests/unit/support/InstallerWorld.h"

namespace {

using namespace testworld;

// N counts the literal's closing NUL, so N - 1 bytes keep any inner NUL that a const char*
// constructor would stop at.
template <size_t N>
std::string WithNul(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// The message expected when patch type 1 comes without an OutFiles section.
const char kOutFilesMissing[] = "初期化に失敗しました\n\"OutFiles\"セクションが見つかりません";

class StartUp : public testing::Test {
protected:
  // A valid background lets the script cases see only the script's own effects.
  void SetUp() override {
    Reset();
    SetBackground(Bitmap());
  }
};

struct Outcome {
  const char* name;
  std::string script;
  std::string caption;
  int patchType;
  bool startEnabled;
  bool outFilesMissingBox;
  int outFiles;  // entries, or -1 for no list
};

// The cases show these rules. A key on the last line with no value leaves the default: the caption
// becomes empty, and the type stays 1. Only type 1 without a list disables Start and shows the
// box. Type 2, or no type, without a list keeps Start enabled. An embedded NUL ends the script, so
// the list after it is never seen.
TEST_F(StartUp, OutcomesByScript) {
  const Outcome cases[] = {
      {"complete", "*Caption\r\n\tC\r\n*PatchType\r\n\t1\r\n%OutFiles\r\n\ta\r\n%%\r\n", "C", 1, true, false, 1},
      {"caption last line", "*PatchType\r\n\t2\r\n*Caption", "", 2, true, false, 0},
      {"type abc", "*PatchType\r\n\tabc\r\n%OutFiles\r\n%%", "FormMain", 1, true, false, 0},
      {"type last line", "%OutFiles\r\n%%\r\n*PatchType", "FormMain", 1, true, false, 0},
      {"type 2 without list", "*PatchType\r\n\t2", "FormMain", 2, true, false, 0},
      {"no type, no list", "*Caption\r\n\tC", "C", 0, true, false, 0},
      {"type 1 without list", "*PatchType\r\n\t1\r\n*Caption\r\n\tC", "C", 1, false, true, 0},
      {"empty section", "*PatchType\r\n\t1\r\n%OutFiles\r\n%%", "FormMain", 1, true, false, 0},
      {"empty script", "", "FormMain", 0, true, false, 0},
      {"NUL hides the rest", WithNul("*PatchType\r\n\t1\0\r\n%OutFiles\r\n%%"), "FormMain", 1, false, true, 0},
      {"stray CRs", "*Caption\r\r\tC\r*PatchType\r\t1\r%OutFiles\r\tx\r%%", "", 1, true, false, 1},
  };
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the loop, so each case rebuilds the world.
    Reset();
    SetBackground(Bitmap());
    SetScript(c.script);
    TFormMain& form = Start();
    EXPECT_EQ(form.Caption(), c.caption);
    EXPECT_EQ(form.PatchType(), c.patchType);
    EXPECT_EQ(form.actStart->Enabled(), c.startEnabled);
    EXPECT_TRUE(form.actCancel->Enabled());
    ASSERT_EQ(sim::Boxes().size(), c.outFilesMissingBox ? 1u : 0u);
    if (c.outFilesMissingBox) {
      EXPECT_EQ(sim::Boxes()[0].text, kOutFilesMissing);
      EXPECT_EQ(sim::Boxes()[0].caption, "pelkorPatch");
      EXPECT_FALSE(sim::Boxes()[0].error);
      EXPECT_FALSE(sim::Boxes()[0].windowExisted);  // on screen before the window
    }
    // The list object exists even when the section is missing. It is then simply empty.
    ASSERT_NE(form.OutFiles(), nullptr);
    EXPECT_EQ(form.OutFiles()->Count(), c.outFiles);
    EXPECT_EQ(form.edtTargetDir->Text(), "");
    EXPECT_NE(form.Handle(), nullptr);
  }
}

// The &SPACE; and &PERCENT; escapes are replaced. " 0x10 " is trimmed before it is parsed, giving
// 16. The blank line in the list is kept as an empty entry, so a, "" and b make 3 entries.
TEST_F(StartUp, SampleValuesAreUnescapedAndKept) {
  SetScript("*GameTitle\r\n\t&SPACE;製品&PERCENT;\r\n*PatchType\r\n\t 0x10 \r\n%OutFiles\r\n\ta\r\n\r\n\tb\r\n%%");
  TFormMain& form = Start();
  EXPECT_EQ(form.GameTitle(), " 製品%");
  EXPECT_EQ(form.PatchType(), 16);
  ASSERT_EQ(form.OutFiles()->Count(), 3);
  EXPECT_EQ((*form.OutFiles())[1], "");
  // 600 is the width of the default Bitmap().
  EXPECT_EQ(form.Background()->Width(), 600);
}

// With no background resource, the error box shows and start-up stops before the script. The
// caption therefore stays "FormMain", and Start stays disabled.
TEST_F(StartUp, MissingBackgroundShowsTheErrorAndOpensAPlainWindow) {
  Reset();
  SetScript(Script("*PatchType\r\n\t1\r\n%OutFiles\r\n%%"));
  TFormMain& form = Start();
  ASSERT_EQ(sim::Boxes().size(), 1u);
  EXPECT_EQ(sim::Boxes()[0].text, "RESOURCE_BACKGROUND リソースが見つかりません");
  EXPECT_EQ(sim::Boxes()[0].caption, "pelkorPatch");
  EXPECT_TRUE(sim::Boxes()[0].error);
  EXPECT_EQ(form.Caption(), "FormMain");
  EXPECT_FALSE(form.actStart->Enabled());
  EXPECT_TRUE(form.Background()->Empty());
  EXPECT_EQ(sim::ResourceOpenCount("RESOURCE_SCRIPT"), 0);  // the script is not read
  EXPECT_NE(form.Handle(), nullptr);                       // the window still opens
}

// The fixture gives a valid picture but no script, so the picture is loaded before the missing
// script is reported.
TEST_F(StartUp, MissingScriptShowsTheErrorAfterThePicture) {
  TFormMain& form = Start();
  ASSERT_EQ(sim::Boxes().size(), 1u);
  EXPECT_EQ(sim::Boxes()[0].text, "RESOURCE_SCRIPT リソースが見つかりません");
  EXPECT_FALSE(form.Background()->Empty());
  EXPECT_FALSE(form.actStart->Enabled());
}

// Bitmap(8, 4) has 24-byte rows and 150 bytes in all. The cases are: cut by one byte, cut to a
// partial header, cut to 1 byte, empty, a bad signature, compression 1 at offset 30, and a data
// offset of 0xFFFF at bytes 10-11 that points far past the end.
TEST_F(StartUp, MalformedPicturesAreRefusedWithAClearMessage) {
  const std::string good = Bitmap(8, 4);
  std::string badSignature = good;
  badSignature[0] = 'X';
  std::string rle = good;
  rle[30] = 1;  // compression BI_RLE8
  std::string hugeOffset = good;
  hugeOffset[10] = '\xff';
  hugeOffset[11] = '\xff';
  const std::string cases[] = {
      good.substr(0, good.size() - 1), good.substr(0, 20), good.substr(0, 1), "", badSignature, rle, hugeOffset,
  };
  for (const std::string& picture : cases) {
    Reset();
    SetBackground(picture);
    SetScript(Script("%OutFiles\r\n%%"));
    TFormMain& form = Start();
    ASSERT_EQ(sim::Boxes().size(), 1u) << picture.size();
    // rfind(..., 0) == 0 checks that the message starts with this prefix. Any detail after it is
    // free.
    EXPECT_EQ(sim::Boxes()[0].text.rfind("ビットマップ画像が不正です", 0), 0u) << sim::Boxes()[0].text;
    EXPECT_TRUE(sim::Boxes()[0].error);
    EXPECT_TRUE(form.Background()->Empty());
    EXPECT_EQ(form.Caption(), "FormMain");
  }
}

TEST_F(StartUp, ThePictureIsPaintedAtTheOriginAtItsOwnSize) {
  // Records the position and size of every Draw call instead of painting.
  struct Recorder : TCanvas {
    std::vector<std::tuple<int, int, int, int>> draws;
    void Draw(int x, int y, const TBitmap& p) override { draws.emplace_back(x, y, p.Width(), p.Height()); }
  };
  SetBackground(Bitmap(700, 350));
  SetScript(Script(""));
  TFormMain& form = Start();
  Recorder canvas;
  form.Paint(canvas);
  ASSERT_EQ(canvas.draws.size(), 1u);
  EXPECT_EQ(canvas.draws[0], std::make_tuple(0, 0, 700, 350));

  // Reset removes the background and none is set again, so the window has no picture.
  Reset();
  Recorder none;
  Start().Paint(none);  // no picture: nothing drawn, the window colour shows
  EXPECT_TRUE(none.draws.empty());
}

// Constructing the form directly, without Start, shows its design state before the creation
// handler runs. Start is still disabled at this point.
TEST(Layout, ControlsAndActionsAsTheWindowShowsThem) {
  Reset();
  TFormMain form;
  EXPECT_EQ(form.Caption(), "FormMain");
  EXPECT_EQ(form.ClientWidth(), 600);
  EXPECT_EQ(form.ClientHeight(), 300);
  EXPECT_EQ(form.btnStart->Caption(), "修正開始(&S)");
  EXPECT_FALSE(form.btnStart->Enabled());
  EXPECT_EQ(form.btnCancel->Caption(), "中止(&C)");
  EXPECT_TRUE(form.btnCancel->Enabled());
  EXPECT_EQ(form.lblChangePath->Font().Color, clBlue);
  EXPECT_TRUE(form.lblChangePath->Font().Underline);
  EXPECT_EQ(form.lblChangePath->Cursor, crHandPoint);
  EXPECT_FALSE(form.Label1->Font().Underline);
  EXPECT_EQ(form.Label1->Font().Name, "ＭＳ Ｐゴシック");
  EXPECT_TRUE(form.edtTargetDir->ReadOnly);
  EXPECT_EQ(form.edtTargetDir->Color, clInfoBk);
  EXPECT_EQ(form.btnStart->TabOrder(), 0);
  EXPECT_EQ(form.btnCancel->TabOrder(), 1);
  EXPECT_EQ(form.edtTargetDir->TabOrder(), 2);
}

}  // namespace
