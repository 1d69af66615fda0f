// The state of the simulated operating system under the runtime services,
// shared by the files that implement those services
// (SimRuntimeServices.cpp, SimRuntimeMessageBoxes.cpp,
// SimRuntimeVersionQuery.cpp) as the real ones are split. Tests reach it
// through SimRuntimeServices.h only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/SimRuntimeServices.h"

namespace sim {

struct SimBlock {
  void* raw;  // what malloc gave; the block itself starts at an offset into it
  std::size_t size;
};

struct SimHeap {
  SimHeap() = default;
  SimHeap(const SimHeap&) = delete;
  SimHeap& operator=(const SimHeap&) = delete;
  ~SimHeap() {
    for (auto& entry : blocks) std::free(entry.second.raw);
  }
  std::map<void*, SimBlock> blocks;
};

struct RuntimeWorld {
  bool versionFails = false;
  std::string modulePath = "C:\\Program Files\\pelkor\\pelkorPatch.exe";
  bool modulePathFails = false;
  std::uint32_t pageSize = 4096;
  int versionQueries = 0;
  int modulePathQueries = 0;
  int systemInfoQueries = 0;

  bool heapCreationFails = false;
  std::vector<HeapCreation> heapCreations;
  std::vector<std::unique_ptr<SimHeap>> heaps;
  int failures = 0;
  std::size_t blockOffset = 0;
  std::vector<std::size_t> allocationRequests;
  int compactions = 0;
  int heapFrees = 0;
  int badHeapFrees = 0;

  std::vector<void*> generalFrees;
  std::vector<VirtualDecommit> decommits;
  std::deque<bool> answers;
  std::vector<RetryCancelBox> prompts;
};

RuntimeWorld& TheRuntimeWorld();

}  // namespace sim
