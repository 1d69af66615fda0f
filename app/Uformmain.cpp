/*
 * Builds the installer's window and readies it from the program's own resources. The constructor
 * makes the three actions and lays out the controls; FormCreate then loads the background picture
 * and the script, takes the caption, title and patch type from it, reads the update script before
 * detecting the target folder that its product root places, and enables start only when the script
 * allows the patch to run.
 */
#include "app/Uformmain.h"

#include "package/PackageFormat.h"
#include "package/Ttinycnf.h"
#include "platform/Resources.h"
#include "platform/SysUtils.h"

TFormMain* FormMain = nullptr;

namespace {

TFont WindowFont() {
  TFont f;
  f.Name = "ＭＳ Ｐゴシック";
  f.Charset = SHIFTJIS_CHARSET_;
  f.Height = -12;
  f.Color = clWindowText;
  return f;
}

TFont LinkFont() {
  TFont f = WindowFont();
  f.Color = clBlue;
  f.Underline = true;
  return f;
}

}  // namespace

TFormMain::TFormMain() : TForm("FormMain", 600, 300, WindowFont()) {
  ClassName = "TFormMain";
  // FormCreate is what enables start, and only when the script allows the patch to run.
  FActions[0] = std::make_unique<TAction>("actStart", "修正開始(&S)", false, [this] { actStartExecute(); });
  FActions[1] = std::make_unique<TAction>("actCancel", "中止(&C)", true, [this] { actCancelExecute(); });
  FActions[2] = std::make_unique<TAction>("actChangePath", "修正対象ディレクトリの指定(&T)", true,
                                          [this] { actChangePathExecute(); });
  actStart = FActions[0].get();
  actCancel = FActions[1].get();
  actChangePath = FActions[2].get();

  // Created in the layout's order; positions in client pixels at 96 dpi.
  lblTargetDir = &Add<TLabel>("lblTargetDir", TBounds{8, 240, 105, 12}, "修正対象ディレクトリ");
  Label1 = &Add<TLabel>("Label1", TBounds{8, 280, 291, 12}, "↑このパスが自動検索されましたが、間違っている場合は");
  lblChangePath = &Add<TLabel>("lblChangePath", TBounds{304, 280, 20, 12}, "ここ");
  lblChangePath->SetFont(LinkFont());
  lblChangePath->Cursor = crHandPoint;
  // The link-styled word runs the same action as choosing a folder.
  lblChangePath->OnClick = [this] { lblChangePathClick(); };
  Label3 = &Add<TLabel>("Label3", TBounds{328, 280, 124, 12}, "を押して変更してください");
  edtTargetDir = &Add<TEdit>("edtTargetDir", TBounds{8, 256, 473, 20}, 2);
  btnStart = &Add<TButton>("btnStart", TBounds{488, 240, 107, 25}, 0, *actStart);
  btnCancel = &Add<TButton>("btnCancel", TBounds{488, 272, 107, 25}, 1, *actCancel);

  OnCreate = [this] { FormCreate(); };
  OnPaint = [this](TCanvas& canvas) { FormPaint(canvas); };
}

TFormMain::~TFormMain() { FormDestroy(); }

void TFormMain::FormDestroy() {}

void TFormMain::FormPaint(TCanvas& canvas) {
  // Nothing is drawn before FormCreate has loaded the picture, or when the picture is empty.
  if (FBackground && !FBackground->Empty()) canvas.Draw(0, 0, *FBackground);
}

void TFormMain::FormCreate() {
  FBackground = std::make_unique<TBitmap>();
  std::unique_ptr<TResourceStream> stream =
      std::make_unique<TResourceStream>(package::kBackgroundName, package::kBackgroundType);
  FBackground->LoadFromStream(*stream);

  stream = std::make_unique<TResourceStream>(package::kScriptName, package::kScriptType);
  TStringList lines;
  lines.LoadFromStream(*stream);
  const TTinyCnf cnf(lines);

  std::string value;
  if (cnf.GetValue(package::kKeyCaption, value)) SetCaption(value);
  if (cnf.GetValue(package::kKeyGameTitle, value)) FGameTitle = value;
  // A value that is not a number counts as 1; with no key the type stays 0, for which start
  // applies nothing.
  if (cnf.GetValue(package::kKeyPatchType, value)) FPatchType = StrToIntDef(value, 1);
  // A fault is only kept here; ApplyResourcePatch raises it when start is pressed, before anything
  // is written.
  FUpdateFault = package::ReadUpdateScript(cnf, FUpdate);  // its product root places the folder detected
  // With no shortcut found, FOutFiles stays null and start is never enabled here.
  if (cnf.GetValue(package::kKeyLinkPath, value) && !DetectTargetDirectory(value)) return;

  FOutFiles = std::make_unique<TStringList>();
  const bool listFound = cnf.GetList(package::kSectionOutFiles, *FOutFiles);
  // Types other than the resource patch need no file list.
  if (listFound || FPatchType != package::kPatchTypeResource)
    actStart->SetEnabled(true);
  else
    ShowMessage("初期化に失敗しました\n\"OutFiles\"セクションが見つかりません");
}

void TFormMain::actCancelExecute() { Close(); }

void TFormMain::lblChangePathClick() { actChangePath->Execute(); }
