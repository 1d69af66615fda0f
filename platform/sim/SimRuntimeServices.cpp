// The simulated system information, heaps and virtual memory under the
// runtime services, and the tests' hooks into all of the simulated runtime.
#include "platform/sim/SimRuntimeServices.h"

#include <cstdlib>
#include <cstring>

#include "platform/RuntimeServices.h"
#include "platform/sim/SimRuntimeWorld.h"

namespace {

using sim::SimHeap;
using World = sim::RuntimeWorld;
World& TheWorld() { return sim::TheRuntimeWorld(); }

// Finds a handle among the live heaps by address; unknown or null handles give null.
SimHeap* Find(rts::HeapHandle handle) {
  for (auto& heap : TheWorld().heaps)
    if (heap.get() == handle) return heap.get();
  return nullptr;
}

}  // namespace

namespace sim {

RuntimeWorld& TheRuntimeWorld() {
  static RuntimeWorld w;
  return w;
}

void ResetRuntime() { TheWorld() = World(); }

void SetVersionQueryFails(bool fails) { TheWorld().versionFails = fails; }
void SetModuleFileName(const std::string& path) { TheWorld().modulePath = path; }
void SetModuleFileNameFails(bool fails) { TheWorld().modulePathFails = fails; }
void SetPageSize(std::uint32_t pageSize) { TheWorld().pageSize = pageSize; }
int VersionQueries() { return TheWorld().versionQueries; }
int ModuleFileNameQueries() { return TheWorld().modulePathQueries; }
int SystemInfoQueries() { return TheWorld().systemInfoQueries; }

void SetHeapCreationFails(bool fails) { TheWorld().heapCreationFails = fails; }
const std::vector<HeapCreation>& HeapCreations() { return TheWorld().heapCreations; }
// Sets rather than adds: a later call replaces any failures still pending.
void FailNextHeapAllocations(int count) { TheWorld().failures = count; }
void SetHeapBlockOffset(std::size_t offset) { TheWorld().blockOffset = offset; }
const std::vector<std::size_t>& HeapAllocationRequests() { return TheWorld().allocationRequests; }
int HeapCompactions() { return TheWorld().compactions; }
// Sums the blocks allocated and not yet freed through FreeToHeap, across all heaps.
std::size_t LiveHeapBlocks() {
  std::size_t count = 0;
  for (auto& heap : TheWorld().heaps) count += heap->blocks.size();
  return count;
}
int HeapFrees() { return TheWorld().heapFrees; }
int BadHeapFrees() { return TheWorld().badHeapFrees; }

const std::vector<void*>& GeneralFrees() { return TheWorld().generalFrees; }
const std::vector<VirtualDecommit>& VirtualDecommits() { return TheWorld().decommits; }

// Replaces any answers not yet used; AskRetryCancel consumes them from the front.
void AnswerPrompts(const std::vector<bool>& answers) { TheWorld().answers.assign(answers.begin(), answers.end()); }
const std::vector<RetryCancelBox>& Prompts() { return TheWorld().prompts; }

}  // namespace sim

std::uint32_t rts::QueryModuleFileName(char* buffer, std::uint32_t size) {
  World& w = TheWorld();
  ++w.modulePathQueries;
  // A zero size returns 0 without touching buffer, as does a failure set by the test.
  if (w.modulePathFails || size == 0) return 0;
  // Like the real query: a path that does not fit is cut to the buffer
  // without a terminator, and the count is still non-zero.
  const auto length = static_cast<std::uint32_t>(w.modulePath.size());
  // A 10-byte path into a 10-byte buffer copies 10 bytes, writes no NUL and returns 10; into an
  // 11-byte buffer it also writes the NUL at index 10.
  const std::uint32_t copied = length < size ? length : size;
  std::memcpy(buffer, w.modulePath.data(), copied);
  if (copied < size) buffer[copied] = '\0';
  return copied;
}

void rts::QuerySystemInfo(SystemInfoBlock& info) {
  World& w = TheWorld();
  ++w.systemInfoQueries;
  std::memset(&info, 0, sizeof info);
  info.dwPageSize = w.pageSize;
  info.dwNumberOfProcessors = 1;
  info.dwAllocationGranularity = 65536;
}

// Failing attempts are recorded too; the handle is the SimHeap's own address, which stays fixed
// because the vector holds pointers.
rts::HeapHandle rts::CreateHeap(std::uint32_t options, std::size_t initialSize, std::size_t maximumSize) {
  World& w = TheWorld();
  w.heapCreations.push_back({options, initialSize, maximumSize});
  if (w.heapCreationFails) return nullptr;
  w.heaps.push_back(std::make_unique<SimHeap>());
  return w.heaps.back().get();
}

void* rts::AllocateFromHeap(HeapHandle handle, std::uint32_t flags, std::size_t size) {
  World& w = TheWorld();
  // Recorded before any check, so requests on unknown heaps and scripted failures appear too.
  w.allocationRequests.push_back(size);
  SimHeap* heap = Find(handle);
  if (heap == nullptr) return nullptr;
  // Scripted failures are used up only by calls on a known heap.
  if (w.failures > 0) {
    --w.failures;
    return nullptr;
  }
  // This cap keeps size + blockOffset + 16 from wrapping for any offset below about half of
  // SIZE_MAX.
  if (size > SIZE_MAX / 2) return nullptr;  // no machine has that much
  // A 16-byte boundary from malloc, then the configured offset past it.
  void* raw = std::malloc(size + w.blockOffset + 16);
  if (raw == nullptr) return nullptr;
  auto* block = static_cast<unsigned char*>(raw) + w.blockOffset;
  // Without the zero flag the block holds garbage, as a real heap's may.
  std::memset(block, (flags & kHeapZeroMemory) ? 0x00 : 0xCD, size);
  // The raw pointer is kept so FreeToHeap frees what malloc returned, not the offset block.
  heap->blocks[block] = {raw, size};
  return block;
}

void rts::CompactHeap(HeapHandle) { ++TheWorld().compactions; }

void rts::FreeToHeap(HeapHandle handle, void* block) {
  World& w = TheWorld();
  SimHeap* heap = Find(handle);
  // An unknown heap or an address not live there, a repeated free included, only counts as bad and
  // changes nothing.
  if (heap == nullptr || heap->blocks.count(block) == 0) {
    ++w.badHeapFrees;
    return;
  }
  ++w.heapFrees;
  auto it = heap->blocks.find(block);
  std::memset(block, 0xDD, it->second.size);
  std::free(it->second.raw);
  heap->blocks.erase(it);
}

std::size_t rts::HeapBlockSize(HeapHandle handle, const void* block) {
  SimHeap* heap = Find(handle);
  // SIZE_MAX means unknown heap or block; the allocation cap keeps any live block smaller.
  if (heap == nullptr) return SIZE_MAX;
  auto it = heap->blocks.find(const_cast<void*>(block));
  return it == heap->blocks.end() ? SIZE_MAX : it->second.size;
}

void rts::DecommitVirtual(void* address, std::size_t size) { TheWorld().decommits.push_back({address, size}); }

// Only recorded; the block is not freed here.
void rts::FreeGeneral(void* block) { TheWorld().generalFrees.push_back(block); }
