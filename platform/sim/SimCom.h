// The simulated machine's COM: how often it was initialised on the thread,
// and what was asked of the shell's link object (SimShell.cpp), so tests can
// see every object released and COM uninitialised as often as initialised.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

struct ComCalls {
  int initialised = 0;
  int uninitialised = 0;
  int linksCreated = 0;
  int linksReleased = 0;
  std::vector<uint32_t> loadModes;
};
const ComCalls& ComCallCounts();
void ClearCom();
// Where the simulated link object counts its calls.
ComCalls& ComCallRecord();

}  // namespace sim
