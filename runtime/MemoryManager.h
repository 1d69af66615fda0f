// The private-heap memory manager behind the global allocation operators.
//
// Block layout, for an address A handed out for n bytes at alignment al
// (al is at least the default new alignment):
//
//   B                      heap block of gross = n + al + 4 bytes, zero-filled
//   B .. A-6               padding (0 to al-1 bytes)
//   A-5 .. A-2             32-bit distance A - B, so Release finds B again
//   A-1                    kind tag, 4
//   A .. A+n-1             the caller's bytes; A is a multiple of al
//
// A = B + 5 rounded up to al, so A - B lies in 5 .. al+4 whatever alignment the
// heap itself gives, and the caller's bytes always end inside the block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/RuntimeServices.h"

// Asked with the gross size after every failure but the first; true means
// compact and try again.
using OutOfMemoryHandlerFn = bool (*)(std::size_t grossSize);

// Empty until MemoryManager::Initialize installs OutOfMemoryPrompt.
extern OutOfMemoryHandlerFn OutOfMemoryHandler;

// The Retry/Cancel box of the out-of-memory case: true when the user chose Retry.
bool OutOfMemoryPrompt(std::size_t grossSize);

class MemoryManager {
public:
  static constexpr std::uint8_t kHeapBlockTag = 4;
  static constexpr std::size_t kDefaultAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  // The distance word is 32 bits wide.
  static constexpr std::size_t kMaxAlignment = std::size_t{1} << 31;

  constexpr MemoryManager() = default;

  // Installs the out-of-memory prompt and creates the private heap with the
  // page size from TheSystemInfo; raises pelkorMemDebuggerError without a heap.
  void Initialize();
  bool Ready() const { return FHeap != nullptr; }
  rts::HeapHandle Heap() const { return FHeap; }

  // Never null. Raises pelkorMemBadAlloc with the gross size when the heap
  // stays exhausted, and at once (without asking) for a request no block
  // could hold. alignment: a power of two; smaller values mean the default.
  void* Allocate(std::size_t size, std::size_t alignment = kDefaultAlignment);
  // Gives a block back according to its kind tag; raises pelkorMemBadFree for
  // tags outside 1 to 5 and then gives nothing back. Null is ignored.
  void Release(void* address);

  // The gross size asked of the heap for size bytes at alignment, or 0 when it
  // would not fit in a size_t.
  static std::size_t GrossSize(std::size_t size, std::size_t alignment);
  // The heap block holding a tag-4 address.
  static void* BlockOf(void* address);

private:
  void* AllocateBlock(std::size_t grossSize);

  rts::HeapHandle FHeap = nullptr;
};

// Constant-initialised so that an allocation made before dynamic
// initialisation reaches it may start it; never destroyed.
extern MemoryManager TheMemoryManager;
