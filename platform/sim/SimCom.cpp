// COM on the simulated machine: initialising always works and is counted.
#include "platform/sim/SimCom.h"

#include "platform/Shell.h"

namespace sim {

ComCalls& ComCallRecord() {
  static ComCalls calls;
  return calls;
}
const ComCalls& ComCallCounts() { return ComCallRecord(); }
void ClearCom() { ComCallRecord() = ComCalls(); }

}  // namespace sim

TComScope::TComScope() : FInitialised(true) { ++sim::ComCallRecord().initialised; }
TComScope::~TComScope() {
  if (FInitialised) ++sim::ComCallRecord().uninitialised;
}
