#include "app/Uformmain.h"
#include "locator/Tpkfile.h"
#include "platform/SysUtils.h"

// Proposes the folder of the program that the product's Start-menu shortcut
// points to. A shortcut without a file-system target counts as not found:
// a lone "\" would send the patch into the root of the current drive.
bool TFormMain::DetectTargetDirectory(const std::string& linkPath) {
  const auto locator = std::make_unique<TpkFile>();
  std::string shortcut, target;
  if (locator->FindProgramsShortcut(linkPath, shortcut) && locator->ResolveShortcut(shortcut, target) &&
      !target.empty()) {
    ShowTargetDir(IncludeTrailingPathDelimiter(ExtractFilePath(target)));
    return true;
  }
  ShowMessage("プログラムメニュー内に" + linkPath + "が見つかりません\n対象ソフトがインストールされていない可能性があります");
  return false;
}
