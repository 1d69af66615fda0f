// The headless window: the model is the record, so most operations only note
// what a user would have seen.
#include "platform/Forms.h"
#include "platform/FormsBackend.h"
#include "platform/sim/SimBusyWork.h"
#include "platform/sim/SimForms.h"

namespace {
std::vector<sim::ShownBox>& TheBoxes() {
  static std::vector<sim::ShownBox> boxes;
  return boxes;
}
bool windowCreated = false;
int nativeToken;  // any non-null address stands for "the native window exists"
}  // namespace

namespace sim {
void ClearBoxes() { TheBoxes().clear(); }
const std::vector<ShownBox>& Boxes() { return TheBoxes(); }
}  // namespace sim

namespace backend {

void CreateNativeWindow(TForm& form) {
  form.SetHandle(&nativeToken);
  windowCreated = true;
}
void DestroyNativeWindow(TForm& form) {
  form.SetHandle(nullptr);
  windowCreated = false;
}
void CaptionChanged(TForm&) {}
void ControlChanged(TControl&) {}
void RunMessageLoop(TForm&) {}
void CloseWindow(TForm& form) { form.MarkClosed(); }
void ShowBox(const std::string& text, const std::string& caption, BoxKind kind) {
  TheBoxes().push_back({text, caption, kind == BoxKind::Error, windowCreated, sim::WindowBusy()});
}

}  // namespace backend
