// What the runtime services (system information record, private-heap memory
// manager, their failure paths) need of the operating system.
//
// Everything here may run before the private heap exists or while it is
// exhausted, so no function of this interface allocates through the global
// allocation operators, and texts are passed as plain byte pointers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace rts {

// The version block, laid out as the operating system fills it (148 bytes).
struct OsVersionInfoA {
  std::uint32_t dwOSVersionInfoSize;
  std::uint32_t dwMajorVersion;
  std::uint32_t dwMinorVersion;
  std::uint32_t dwBuildNumber;
  std::uint32_t dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(OsVersionInfoA) == 148, "the version query checks the block's size");

// The system information block, laid out as the operating system fills it.
struct SystemInfoBlock {
  std::uint16_t wProcessorArchitecture;
  std::uint16_t wReserved;
  std::uint32_t dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  std::uintptr_t dwActiveProcessorMask;
  std::uint32_t dwNumberOfProcessors;
  std::uint32_t dwProcessorType;
  std::uint32_t dwAllocationGranularity;
  std::uint16_t wProcessorLevel;
  std::uint16_t wProcessorRevision;
};

using HeapHandle = void*;

// Heap allocation flag: the block comes back zero-filled.
constexpr std::uint32_t kHeapZeroMemory = 0x00000008;
// Virtual-memory release mode: decommit the pages, keep the reservation.
constexpr std::uint32_t kMemDecommit = 0x00004000;

// Fills the version block; info.dwOSVersionInfoSize must hold 148 on entry.
// False when the query fails.
bool QueryVersion(OsVersionInfoA& info);
// Copies the running executable's full path into buffer as ANSI text; a path
// that does not fit is cut to size bytes. Returns the bytes copied, 0 on failure.
std::uint32_t QueryModuleFileName(char* buffer, std::uint32_t size);
void QuerySystemInfo(SystemInfoBlock& info);

// A growable private heap; null when it cannot be created.
HeapHandle CreateHeap(std::uint32_t options, std::size_t initialSize, std::size_t maximumSize);
// A block of the heap, or null when the heap cannot satisfy the request.
void* AllocateFromHeap(HeapHandle heap, std::uint32_t flags, std::size_t size);
// Coalesces the heap's free space. The outcome is not reported.
void CompactHeap(HeapHandle heap);
void FreeToHeap(HeapHandle heap, void* block);
// Size in bytes of a block of the heap; SIZE_MAX when the heap does not know it.
std::size_t HeapBlockSize(HeapHandle heap, const void* block);
// Decommits the pages of a virtual-memory block.
void DecommitVirtual(void* address, std::size_t size);
// The language runtime's general-purpose release function (the counterpart
// of malloc).
void FreeGeneral(void* block);

// A modal Retry/Cancel box with the error icon, owned by the desktop window.
// text and caption are code page 932. True when the user pressed Retry.
bool AskRetryCancel(const char* text, const char* caption);

// Ends the process at once: shows text (code page 932) in a box captioned with
// the program's file name, then exits with status, running no finalisers of
// static storage.
[[noreturn]] void TerminateAbnormally(const char* text, int status);

}  // namespace rts
