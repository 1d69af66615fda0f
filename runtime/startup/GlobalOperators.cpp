// Every replaceable global allocation and release operator of the language,
// served by the private-heap memory manager, and the start-up of the runtime
// services. Linked only into programs that run on the private heap (the
// installer and its Wine test programs), never into the native unit tests.
//
// All forms are replaced, so that no block made by one allocator is ever
// given back to another, and so that the static C++ runtime pulls none of its
// own operator definitions into the program.
#include <cstddef>
#include <new>

#include "runtime/MemoryManager.h"
#include "runtime/PelkorErrors.h"
#include "runtime/RuntimeStartup.h"

namespace {

// An allocation reaching us before the start-up object below has run (from a
// C initialiser or a TLS callback, say) brings the services up itself rather
// than taking memory from elsewhere.
MemoryManager& Manager() {
  if (!TheMemoryManager.Ready()) StartRuntimeServices();
  return TheMemoryManager;
}

void* Allocate(std::size_t size, std::size_t alignment = MemoryManager::kDefaultAlignment) {
  return Manager().Allocate(size, alignment);
}

void* AllocateOrNull(std::size_t size, std::size_t alignment = MemoryManager::kDefaultAlignment) noexcept {
  try {
    return Manager().Allocate(size, alignment);
  } catch (const pelkorMemBadAlloc&) {
    return nullptr;
  }
}

// The operators are noexcept: a bad kind tag ends the process through
// std::terminate, having given nothing back.
void Release(void* address) noexcept { TheMemoryManager.Release(address); }

// Priority 101, the first the compiler grants to a program: ahead of every
// static initialiser of default priority, the C++ runtime's own among them,
// and so ahead of the program's entry.
struct RuntimeServicesStarter {
  RuntimeServicesStarter() { StartRuntimeServices(); }
};
RuntimeServicesStarter starter __attribute__((init_priority(101)));

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new(std::size_t size, std::align_val_t al) { return Allocate(size, static_cast<std::size_t>(al)); }
void* operator new[](std::size_t size, std::align_val_t al) { return Allocate(size, static_cast<std::size_t>(al)); }
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(al));
}

// Every block describes itself, so the size and alignment arguments of the
// release forms are not needed to find it.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
