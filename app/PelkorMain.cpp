// The entry: the Windows arguments are not read; the installer has no options.
#include "app/Uformmain.h"
#include "platform/Forms.h"
#include "platform/WinEntry.h"
#include "runtime/PelkorErrors.h"

int PelkorMain() {
  try {
    Application->Initialize();
    Application->DescribeForeignError = DescribePelkorError;
    Application->SetTitle("pelkorPatch");
    Application->CreateForm(FormMain);
    Application->Run();
  } catch (const Exception& e) {
    Application->ShowException(e);
  }
  Application->DestroyMainForm();
  return 0;
}
