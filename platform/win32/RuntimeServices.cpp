// The operating-system side of the runtime services. Nothing here allocates
// through the global operators: it runs before the private heap exists.
#include "platform/RuntimeServices.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// QuerySystemInfo copies the system block byte for byte, so the runtime's own block must match its
// size and these offsets.
#define SAME_OFFSET(field) (offsetof(rts::SystemInfoBlock, field) == offsetof(SYSTEM_INFO, field))
static_assert(sizeof(rts::SystemInfoBlock) == sizeof(SYSTEM_INFO), "system information layout");
static_assert(SAME_OFFSET(dwPageSize) && SAME_OFFSET(lpMinimumApplicationAddress) && SAME_OFFSET(dwActiveProcessorMask) &&
                  SAME_OFFSET(dwAllocationGranularity) && SAME_OFFSET(wProcessorRevision),
              "system information layout");
#undef SAME_OFFSET
// These flags pass unchanged to HeapAlloc and VirtualFree, so the runtime's constants must equal
// the system's.
static_assert(rts::kHeapZeroMemory == HEAP_ZERO_MEMORY && rts::kMemDecommit == MEM_DECOMMIT, "flag values");

// Gives what GetModuleFileNameA gives: the count of characters copied, or size when the path was
// cut short.
std::uint32_t rts::QueryModuleFileName(char* buffer, std::uint32_t size) {
  return GetModuleFileNameA(nullptr, buffer, size);
}

void rts::QuerySystemInfo(SystemInfoBlock& info) {
  SYSTEM_INFO block;
  GetSystemInfo(&block);
  std::memcpy(&info, &block, sizeof block);
}

rts::HeapHandle rts::CreateHeap(std::uint32_t options, std::size_t initialSize, std::size_t maximumSize) {
  return HeapCreate(options, initialSize, maximumSize);
}

void* rts::AllocateFromHeap(HeapHandle heap, std::uint32_t flags, std::size_t size) {
  return HeapAlloc(heap, flags, size);
}

void rts::CompactHeap(HeapHandle heap) { HeapCompact(heap, 0); }

void rts::FreeToHeap(HeapHandle heap, void* block) { HeapFree(heap, 0, block); }

// HeapSize signals failure with (SIZE_T)-1, which is passed on as SIZE_MAX.
std::size_t rts::HeapBlockSize(HeapHandle heap, const void* block) {
  const SIZE_T size = HeapSize(heap, 0, block);
  return size == static_cast<SIZE_T>(-1) ? SIZE_MAX : size;
}

// Decommits only: the address range stays reserved.
void rts::DecommitVirtual(void* address, std::size_t size) { VirtualFree(address, size, MEM_DECOMMIT); }

void rts::FreeGeneral(void* block) { std::free(block); }
