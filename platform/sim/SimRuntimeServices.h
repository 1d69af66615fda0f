// The simulated operating system under the runtime services: version and
// system information that tests can set or make fail, a heap that can be told
// to fail and that records what was asked of it, and scripted answers to the
// out-of-memory prompt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct HeapCreation {
  std::uint32_t options;
  std::size_t initialSize;
  std::size_t maximumSize;
};

struct RetryCancelBox {
  std::string text;
  std::string caption;
};

struct VirtualDecommit {
  void* address;
  std::size_t size;
};

// Thrown where the real program would end: the box it would show and the
// exit status.
struct AbnormalEnd {
  std::string text;
  std::string caption;
  int status;
};

// A fresh world: a working version query, the module path
// "C:\Program Files\pelkor\pelkorPatch.exe", page size 4096, no heaps, no
// scripted failures, nothing recorded. Blocks of earlier heaps are released.
void ResetRuntime();

void SetVersionQueryFails(bool fails);
void SetModuleFileName(const std::string& path);
void SetModuleFileNameFails(bool fails);
void SetPageSize(std::uint32_t pageSize);
int VersionQueries();
int ModuleFileNameQueries();
int SystemInfoQueries();

void SetHeapCreationFails(bool fails);
const std::vector<HeapCreation>& HeapCreations();
// The next count allocation attempts fail, whatever their size.
void FailNextHeapAllocations(int count);
// Heap blocks start this many bytes past a 16-byte boundary (default 0), so
// that tests can show nothing depends on the heap's own alignment.
void SetHeapBlockOffset(std::size_t offset);
// Sizes of every allocation attempt, failed ones included.
const std::vector<std::size_t>& HeapAllocationRequests();
int HeapCompactions();
std::size_t LiveHeapBlocks();
int HeapFrees();
// Frees of an address that is no live block of that heap.
int BadHeapFrees();

const std::vector<void*>& GeneralFrees();
const std::vector<VirtualDecommit>& VirtualDecommits();

// Answers for the coming Retry/Cancel boxes, true for Retry; once they run
// out every box is answered Cancel.
void AnswerPrompts(const std::vector<bool>& answers);
const std::vector<RetryCancelBox>& Prompts();

}  // namespace sim
