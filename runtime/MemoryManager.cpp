/*
 * Serves the global allocation operators from one private heap, which Initialize creates and which
 * must exist before Allocate. Allocate pads each request and retries through compaction and the
 * out-of-memory handler in AllocateBlock. It then writes the distance word and tag just below the
 * returned address, and Release reads that tag back to choose how to give the block up.
 */
#include "runtime/MemoryManager.h"

#include <cstring>

#include "runtime/PelkorErrors.h"
#include "runtime/SystemInfo.h"

OutOfMemoryHandlerFn OutOfMemoryHandler = nullptr;
MemoryManager TheMemoryManager;

namespace {

constexpr std::size_t kDistanceBytes = sizeof(std::uint32_t);
constexpr std::size_t kHeaderBytes = kDistanceBytes + 1;  // distance word + tag

std::uint32_t ReadWordBefore(const unsigned char* p) {
  std::uint32_t word;
  std::memcpy(&word, p - sizeof word, sizeof word);
  return word;
}

// Valid only for a power-of-two alignment: for example, 13 at 16 gives 16.
std::size_t RoundUp(std::size_t value, std::size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

}  // namespace

void MemoryManager::Initialize() {
  OutOfMemoryHandler = OutOfMemoryPrompt;
  FHeap = rts::CreateHeap(0, TheSystemInfo.FSystemInfo.dwPageSize, 0);
  if (FHeap == nullptr) throw pelkorMemDebuggerError();
}

std::size_t MemoryManager::GrossSize(std::size_t size, std::size_t alignment) {
  if (alignment > kMaxAlignment) return 0;
  const std::size_t overhead = alignment + kDistanceBytes;
  if (size > SIZE_MAX - overhead) return 0;
  return size + overhead;
}

void* MemoryManager::AllocateBlock(std::size_t grossSize) {
  bool compacted = false;
  for (;;) {
    if (void* block = rts::AllocateFromHeap(FHeap, rts::kHeapZeroMemory, grossSize)) return block;
    // The first failure compacts without asking; each later one asks the handler, and only true
    // leads to another compaction and try. With no handler, the second failure raises.
    if (compacted && (OutOfMemoryHandler == nullptr || !OutOfMemoryHandler(grossSize))) {
      throw pelkorMemBadAlloc(grossSize);
    }
    rts::CompactHeap(FHeap);
    compacted = true;
  }
}

void* MemoryManager::Allocate(std::size_t size, std::size_t alignment) {
  if (alignment < kDefaultAlignment) alignment = kDefaultAlignment;
  const std::size_t gross = GrossSize(size, alignment);
  if (gross == 0) throw pelkorMemBadAlloc(SIZE_MAX);

  auto* block = static_cast<unsigned char*>(AllocateBlock(gross));
  const auto base = reinterpret_cast<std::uintptr_t>(block);
  // Example at alignment 16: a block at 0x1008 gives 0x1008+5 rounded up to 0x1010, so the
  // distance is 8 and the header sits at 0x100B..0x100F; 100 bytes end at 0x1074, inside the
  // 120-byte block ending at 0x1080.
  auto* address = block + (RoundUp(base + kHeaderBytes, alignment) - base);
  const auto distance = static_cast<std::uint32_t>(address - block);
  std::memcpy(address - kHeaderBytes, &distance, sizeof distance);
  address[-1] = kHeapBlockTag;
  return address;
}

void* MemoryManager::BlockOf(void* address) {
  auto* a = static_cast<unsigned char*>(address);
  return a - ReadWordBefore(a - 1);
}

void MemoryManager::Release(void* address) {
  if (address == nullptr) return;
  auto* a = static_cast<unsigned char*>(address);
  const unsigned char tag = a[-1];
  switch (tag) {
    case 1:
      rts::FreeGeneral(a - kHeaderBytes);
      return;
    case 2:
    case 3:
    case 4:
      rts::FreeToHeap(FHeap, BlockOf(address));
      return;
    case 5:
      rts::DecommitVirtual(address, ReadWordBefore(a - 1));
      return;
    default:
      throw pelkorMemBadFree(tag);
  }
}
