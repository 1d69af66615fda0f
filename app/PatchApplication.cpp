#include <memory>
#include <vector>

#include "app/FileTransaction.h"
#include "app/Uformmain.h"
#include "package/PackageFormat.h"
#include "platform/Resources.h"

void TFormMain::actStartExecute() {
  actStart->SetEnabled(false);  // a patch is applied at most once per run
  actCancel->SetEnabled(false);
  switch (FPatchType) {
    case 0: ApplyNoPatch(); break;
    case package::kPatchTypeResource: ApplyResourcePatch(); break;
    default: break;
  }
  actCancel->SetEnabled(true);
}

namespace {

// On the work's own thread: the window reads nothing of it meanwhile, and
// takes no input that could change the list.
void ApplyPayloads(const std::string& folder, const TStringList& outFiles) {
  TFileTransaction transaction(folder);
  transaction.Recover();
  // Payloads are views of the loaded program: they stay open until the
  // patch stands, without a copy.
  std::vector<std::unique_ptr<TResourceStream>> payloads;
  for (int i = 0; i < outFiles.Count(); ++i) {
    const std::string entry = outFiles[i];
    if (entry.empty()) continue;  // no payload, but the number stays taken
    payloads.push_back(std::make_unique<TResourceStream>(package::PayloadName(i), package::kPayloadType));
    transaction.Add(entry, i, payloads.back()->Memory(), payloads.back()->Size());
  }
  transaction.Commit();
}

}  // namespace

// Every payload lands or nothing changes: a patch that stopped halfway would
// leave the product broken and could not be retried safely. What an earlier
// run left unfinished in the folder is settled first. The disk is left to a
// thread of its own, so that the window never stops answering.
void TFormMain::ApplyResourcePatch() {
  try {
    const std::string folder = edtTargetDir->Text();
    RunBusy(*this, [&] { ApplyPayloads(folder, *FOutFiles); });
  } catch (...) {
    ShowMessage("修正に失敗しました");
    return;
  }
  ShowMessage("修正処理が正常に終了しました");
  actCancel->SetCaption("終了(&X)");
}
