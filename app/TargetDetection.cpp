#include "app/Uformmain.h"
#include "locator/Tpkfile.h"
#include "platform/SysUtils.h"

// Proposes the folder of the program that the product's Start-menu shortcut
// points to, or the folder the package names above it (a shortcut into the
// product's bin\). A shortcut without a file-system target counts as not
// found: a lone "\" would send the patch into the root of the current drive.
bool TFormMain::DetectTargetDirectory(const std::string& linkPath) {
  const auto locator = std::make_unique<TpkFile>();
  std::string shortcut, target, root;
  if (locator->FindProgramsShortcut(linkPath, shortcut) && locator->ResolveShortcut(shortcut, target) &&
      !target.empty()) {
    const std::string folder = IncludeTrailingPathDelimiter(ExtractFilePath(target));
    // A root above the drive is no folder: the program's own is shown, and
    // the product's files refuse it if it is not the product's.
    ShowTargetDir(package::ApplyProductRoot(folder, FUpdate.productRootLevels, root) ? root : folder);
    return true;
  }
  ShowMessage("プログラムメニュー内に" + linkPath + "が見つかりません\n対象ソフトがインストールされていない可能性があります");
  return false;
}
