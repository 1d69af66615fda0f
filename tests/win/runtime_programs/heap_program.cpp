// Runs on the installer's own memory manager and start-up (the real global
// operators, the real Win32 heap) and checks what the installer relies on.
//
//   heap_program            blocks, every operator form, start-up order
//   heap_program early      as above, with an allocation made by a C
//                           initialiser, before any C++ static initialiser
//   heap_program exhaust    asks for more than any machine has; a driver
//                           answers the out-of-memory prompt (Retry, Cancel)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "runtime/MemoryManager.h"
#include "runtime/PelkorErrors.h"
#include "runtime/SystemInfo.h"

namespace {

int failures = 0;

#define CHECK(condition)                                                      \
  do {                                                                        \
    if (!(condition)) {                                                       \
      std::printf("FAILED line %d: %s\n", __LINE__, #condition);              \
      ++failures;                                                             \
    }                                                                         \
  } while (0)

HANDLE PrivateHeap() { return static_cast<HANDLE>(TheMemoryManager.Heap()); }

// Hides where a pointer came from, so that the compiler neither calls the
// tag's byte out of bounds nor the deliberate crossing of single and array
// forms a mismatch.
template <typename T>
T* Opaque(T* p) {
  asm volatile("" : "+r"(p));
  return p;
}

unsigned char TagOf(const void* p) { return static_cast<const unsigned char*>(Opaque(p))[-1]; }

bool OwnedByPrivateHeap(const void* p) {
  return HeapValidate(PrivateHeap(), 0, MemoryManager::BlockOf(const_cast<void*>(p))) != FALSE;
}

bool Aligned(const void* p, std::size_t alignment) { return reinterpret_cast<std::uintptr_t>(p) % alignment == 0; }

// Busy blocks of the private heap: what a release must bring back down.
int BusyBlocks() {
  int count = 0;
  PROCESS_HEAP_ENTRY entry{};
  HeapLock(PrivateHeap());
  while (HeapWalk(PrivateHeap(), &entry)) {
    if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++count;
  }
  HeapUnlock(PrivateHeap());
  return count;
}

bool CommandLineHas(const wchar_t* word) { return std::wcsstr(GetCommandLineW(), word) != nullptr; }

// ---- start-up order, as seen from the initialisers that run around ours

bool readyInCInitialiser = true;
bool earlyBlockTagged = false;
void* earlyBlock = nullptr;

int CInitialiser() {
  readyInCInitialiser = TheMemoryManager.Ready();
  if (CommandLineHas(L" early")) {
    earlyBlock = new int(7);  // brings the services up itself
    earlyBlockTagged = TagOf(earlyBlock) == 4;
  }
  return 0;
}
// C initialisers run after the TLS callbacks and before every C++ one.
__attribute__((section(".CRT$XIU"), used)) int (*const cInitialiser)() = CInitialiser;

}  // namespace

// Set by the observer in last_linked_observer.cpp.
bool readyInLastLinkedInitialiser = false;

namespace {

struct DefaultPriorityObject {
  DefaultPriorityObject() {
    ready = TheMemoryManager.Ready();
    text.assign(100, 'x');  // through the global operators
  }
  bool ready = false;
  std::string text;
};
DefaultPriorityObject defaultPriorityObject;

void CheckStartup() {
  CHECK(TheMemoryManager.Ready());
  CHECK(PrivateHeap() != GetProcessHeap());
  CHECK(defaultPriorityObject.ready);
  CHECK(readyInLastLinkedInitialiser);
  CHECK(TagOf(defaultPriorityObject.text.data()) == 4);
  CHECK(OwnedByPrivateHeap(defaultPriorityObject.text.data()));
  if (earlyBlock != nullptr) {
    CHECK(!readyInCInitialiser);
    CHECK(earlyBlockTagged);
    CHECK(OwnedByPrivateHeap(earlyBlock));
    delete static_cast<int*>(earlyBlock);
  } else {
    // The C initialiser really ran ahead of start-up: the "early" run above
    // does exercise the lazy path.
    CHECK(!readyInCInitialiser);
  }

  SYSTEM_INFO si;
  GetSystemInfo(&si);
  CHECK(TheSystemInfo.FSystemInfo.dwPageSize == si.dwPageSize);
  CHECK(TheSystemInfo.FVersionInfo.dwOSVersionInfoSize == 148);
  CHECK(TheSystemInfo.FVersionInfo.dwMajorVersion != 0);
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  CHECK(std::strcmp(TheSystemInfo.FModulePath, path) == 0);
}

// ---- blocks and operator forms

void CheckBlocks() {
  for (std::size_t n : {0u, 1u, 15u, 16u, 100u, 4096u, 600000u}) {
    auto* p = new char[n];
    CHECK(TagOf(p) == 4);
    CHECK(Aligned(p, __STDCPP_DEFAULT_NEW_ALIGNMENT__));
    CHECK(OwnedByPrivateHeap(p));
    CHECK(HeapValidate(GetProcessHeap(), 0, MemoryManager::BlockOf(p)) == FALSE);
    CHECK(HeapSize(PrivateHeap(), 0, MemoryManager::BlockOf(p)) == n + __STDCPP_DEFAULT_NEW_ALIGNMENT__ + 4);
    bool zero = true;
    for (std::size_t i = 0; i < n; ++i) zero = zero && p[i] == 0;
    CHECK(zero);
    delete[] p;
  }
  std::vector<int> v(1000);
  CHECK(TagOf(v.data()) == 4 && OwnedByPrivateHeap(v.data()));
}

struct alignas(64) Over64 {
  char bytes[64];
};
struct alignas(4096) OverPage {
  char bytes[16];
};

template <typename Allocate, typename Release>
void CheckForm(const char* name, std::size_t alignment, Allocate allocate, Release release) {
  const int before = BusyBlocks();
  void* p = Opaque(allocate());
  const bool ok = p != nullptr && TagOf(p) == 4 && Aligned(p, alignment) && OwnedByPrivateHeap(p) && BusyBlocks() == before + 1;
  release(p);
  if (!ok || BusyBlocks() != before) {
    std::printf("FAILED form %s\n", name);
    ++failures;
  }
}

void CheckEveryForm() {
  using std::align_val_t;
  const std::size_t d = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  const auto a64 = align_val_t{64};
  const auto a4k = align_val_t{4096};
  const std::nothrow_t& nt = std::nothrow;
  // Each form with its own release form, then the single and array forms crossed.
  CheckForm("new/delete", d, [] { return operator new(10); }, [](void* p) { operator delete(p); });
  CheckForm("new[]/delete[]", d, [] { return operator new[](10); }, [](void* p) { operator delete[](p); });
  CheckForm("new/delete sized", d, [] { return operator new(10); }, [](void* p) { operator delete(p, 10); });
  CheckForm("new[]/delete[] sized", d, [] { return operator new[](10); }, [](void* p) { operator delete[](p, 10); });
  CheckForm("new nothrow", d, [&] { return operator new(10, nt); }, [&](void* p) { operator delete(p, nt); });
  CheckForm("new[] nothrow", d, [&] { return operator new[](10, nt); }, [&](void* p) { operator delete[](p, nt); });
  CheckForm("new aligned", 64, [&] { return operator new(10, a64); }, [&](void* p) { operator delete(p, a64); });
  CheckForm("new[] aligned", 4096, [&] { return operator new[](10, a4k); }, [&](void* p) { operator delete[](p, a4k); });
  CheckForm("new aligned nothrow", 64, [&] { return operator new(10, a64, nt); },
            [&](void* p) { operator delete(p, a64, nt); });
  CheckForm("new[] aligned nothrow", 4096, [&] { return operator new[](10, a4k, nt); },
            [&](void* p) { operator delete[](p, a4k, nt); });
  CheckForm("new aligned/delete sized aligned", 64, [&] { return operator new(10, a64); },
            [&](void* p) { operator delete(p, 10, a64); });
  CheckForm("new[] aligned/delete[] sized aligned", 64, [&] { return operator new[](10, a64); },
            [&](void* p) { operator delete[](p, 10, a64); });
  CheckForm("new[]/delete", d, [] { return operator new[](10); }, [](void* p) { operator delete(p); });
  CheckForm("new/delete[]", d, [] { return operator new(10); }, [](void* p) { operator delete[](p); });
  // What the compiler itself emits for over-aligned types.
  CheckForm("new Over64", 64, [] { return static_cast<void*>(new Over64); }, [](void* p) { delete static_cast<Over64*>(p); });
  CheckForm("new OverPage[3]", 4096, [] { return static_cast<void*>(new OverPage[3]); },
            [](void* p) { delete[] static_cast<OverPage*>(p); });
}

const std::size_t kLargest = SIZE_MAX;

void CheckImpossibleRequests() {
  // Wraps around: refused at once, without asking anybody.
  const std::size_t largest = *Opaque(&kLargest);
  CHECK(operator new(largest, std::nothrow) == nullptr);
  CHECK(operator new[](largest - 3, std::align_val_t{64}, std::nothrow) == nullptr);
  try {
    (void)operator new(largest);
    CHECK(!"served");
  } catch (const pelkorMemBadAlloc& e) {
    CHECK(e.FValue == SIZE_MAX);
  }
}

// More than the 47-bit user address space: the heap refuses it every time.
constexpr std::size_t kHuge = std::size_t{1} << 48;

int Exhaust() {
  try {
    char* p = new char[kHuge];
    std::printf("FAILED: served %p\n", static_cast<void*>(p));
    return 1;
  } catch (const pelkorMemBadAlloc& e) {
    std::printf("pelkorMemBadAlloc FValue=%zu\n", static_cast<std::size_t>(e.FValue));
    return e.FValue == kHuge + __STDCPP_DEFAULT_NEW_ALIGNMENT__ + 4 ? 0 : 1;
  }
}

}  // namespace

int main() {
  if (CommandLineHas(L" exhaust")) return Exhaust();
  CheckStartup();
  CheckBlocks();
  CheckEveryForm();
  CheckImpossibleRequests();
  std::cout << (failures == 0 ? "all checks passed" : "checks failed") << std::endl;
  return failures == 0 ? 0 : 1;
}
