// The installer's one window: the background picture, the caption from the
// script, the target folder field, the sentence with the clickable word, and
// the start and cancel buttons.
#pragma once
#include <memory>
#include <string>

#include "package/UpdateScript.h"
#include "platform/Classes.h"
#include "platform/FileOps.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"

class TFormMain : public TForm {
public:
  TFormMain();
  ~TFormMain() override;

  // Components of the layout, owned by the form.
  TEdit* edtTargetDir;
  TButton* btnStart;
  TLabel* lblTargetDir;
  TButton* btnCancel;
  TLabel* Label1;
  TLabel* lblChangePath;
  TLabel* Label3;
  TAction* actStart;
  TAction* actCancel;
  TAction* actChangePath;

  // Handlers.
  void FormCreate();
  void FormDestroy();
  void FormPaint(TCanvas& canvas);
  void actStartExecute();
  void actCancelExecute();
  void actChangePathExecute();
  void lblChangePathClick();
  void ApplyResourcePatch();

  // Read by the tests as a user would see them through the window.
  int PatchType() const { return FPatchType; }
  const std::string& GameTitle() const { return FGameTitle; }
  const TBitmap* Background() const { return FBackground.get(); }
  const TStringList* OutFiles() const { return FOutFiles.get(); }

private:
  bool DetectTargetDirectory(const std::string& linkPath);
  // Puts a folder into the directory field and notes where it is now, so
  // that the patch writes into the folder the user saw, not into whatever
  // a junction swapped in on the way leads to by the time he presses start.
  void ShowTargetDir(const std::string& folder);
  void ApplyNoPatch() {}  // patch type 0 has no work

  std::unique_ptr<TAction> FActions[3];
  std::unique_ptr<TBitmap> FBackground;
  std::string FGameTitle;
  int FPatchType = 0;
  std::unique_ptr<TStringList> FOutFiles;
  // What makes the package a whole update, if anything; a script whose
  // parts cannot be acted on safely fails the patch before it writes.
  package::UpdateScript FUpdate;
  std::string FUpdateFault;
  struct ShownFolder {
    bool noted = false;
    std::string text;  // the field's text it was noted for
    SysError located = errorPathNotFound;
    FolderPlace place;
  } FShown;
};

extern TFormMain* FormMain;
