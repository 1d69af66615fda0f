// Linked after the start-up object. Which of two objects' default-priority
// initialisers runs first depends on the link order (MinGW runs them from the
// last linked object back to the first), so heap_program.cpp, linked first,
// and this file, linked last, between them see the start-up from both sides:
// only its priority can put it ahead of both.
#include "runtime/MemoryManager.h"

extern bool readyInLastLinkedInitialiser;

namespace {
struct Observer {
  Observer() { readyInLastLinkedInitialiser = TheMemoryManager.Ready(); }
} observer;
}  // namespace
