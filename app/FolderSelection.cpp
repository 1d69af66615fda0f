/*
 * Lets the user choose the target folder in a folder dialog, then shows it while noting the
 * field's text and where the folder is at that moment.
 */
#include "app/Uformmain.h"
#include "platform/FolderBrowser.h"
#include "platform/SysUtils.h"

void TFormMain::actChangePathExecute() {
  const std::string title = "\"" + FGameTitle + "\"がインストールされているディレクトリを指定してください";
  const std::string folder = BrowseForFolder(Handle(), nullptr, title, edtTargetDir->Text());
  // An empty choice changes nothing.
  if (!folder.empty()) ShowTargetDir(IncludeTrailingPathDelimiter(folder));
}

void TFormMain::ShowTargetDir(const std::string& folder) {
  edtTargetDir->SetText(folder);
  FShown.noted = true;
  FShown.text = folder;
  FShown.located = LocateFolder(folder, FShown.place);
}
