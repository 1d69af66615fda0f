#include "runtime/RuntimeStartup.h"

#include "platform/RuntimeServices.h"
#include "runtime/MemoryManager.h"
#include "runtime/PelkorErrors.h"
#include "runtime/SystemInfo.h"

namespace {

constexpr int kAbnormalTerminationStatus = 3;

// Set while starting: an allocation that re-enters start-up (the platform
// layer is written not to make one) cannot be served, and must not recurse.
bool starting = false;

[[noreturn]] void TerminateStartup() { rts::TerminateAbnormally("Abnormal program termination", kAbnormalTerminationStatus); }

}  // namespace

void StartRuntimeServices() {
  if (TheMemoryManager.Ready()) return;
  if (starting) TerminateStartup();
  starting = true;
  bool refused = false;
  try {
    TheSystemInfo.Initialize();
    TheMemoryManager.Initialize();
  } catch (const pelkorError&) {
    refused = true;
  }
  starting = false;
  if (refused) TerminateStartup();
}
