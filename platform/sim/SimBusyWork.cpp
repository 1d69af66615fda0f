// Busy work on the simulated machine runs on the test's own thread: what the
// work does is then seen in order.
#include "platform/BusyWork.h"

#include "platform/Forms.h"
#include "platform/sim/SimBusyWork.h"

namespace {
int busyDepth = 0;
TForm* busyForm = nullptr;
}  // namespace

namespace sim {
bool WindowBusy() { return busyDepth > 0; }
std::string CaptionNow() {
  if (!busyForm) return std::string();
  return busyDepth > 0 ? BusyCaption(busyForm->Caption(), backend::CurrentPercent()) : busyForm->Caption();
}
}  // namespace sim

void RunBusy(TForm& form, const std::function<void()>& work) {
  const backend::ProgressScope progress;
  busyForm = &form;
  ++busyDepth;
  try {
    work();
  } catch (...) {
    --busyDepth;
    throw;
  }
  --busyDepth;
}
