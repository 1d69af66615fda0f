// win_tests' own operator new and delete over malloc and free, with the
// failures OnlyThisThreadAllocates asks for. The array and nothrow forms of
// the C++ runtime come here through these.
#include "tests/win/OnlyThisThreadAllocates.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// 0: every thread allocates.
std::atomic<DWORD> allocatingThread{0};
}  // namespace

OnlyThisThreadAllocates::OnlyThisThreadAllocates() { allocatingThread = GetCurrentThreadId(); }
OnlyThisThreadAllocates::~OnlyThisThreadAllocates() { allocatingThread = 0; }

void* operator new(std::size_t size) {
  const DWORD only = allocatingThread;
  if (only != 0 && only != GetCurrentThreadId()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
