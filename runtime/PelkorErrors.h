// The program's own error types: plain values of one machine word, raised by
// the runtime services when the platform refuses what start-up or memory
// management needs. They deliberately stand outside the Exception family, so
// that handlers written for platform failures let them pass.
#pragma once
#include <cstddef>
#include <exception>
#include <string>

class pelkorError {
public:
  pelkorError() = default;

  // One word, as wide as a size: 32 bits in the shipped 32-bit program, and
  // wide enough in the 64-bit build to carry any gross size it was asked for.
  // Types that define no value leave it 0.
  std::size_t FValue = 0;

protected:
  explicit pelkorError(std::size_t value) : FValue(value) {}
};

// The private heap could not satisfy a request even after compaction, and the
// user (or the absence of an out-of-memory handler) gave up. FValue: the gross
// size in bytes that was asked of the heap.
class pelkorMemBadAlloc : public pelkorError {
public:
  explicit pelkorMemBadAlloc(std::size_t grossSize) : pelkorError(grossSize) {}
};

// A released address carried a kind tag outside 1 to 5. FValue: that tag.
class pelkorMemBadFree : public pelkorError {
public:
  explicit pelkorMemBadFree(std::size_t tag) : pelkorError(tag) {}
};

// The private heap could not be created.
class pelkorMemDebuggerError : public pelkorError {};

// The version or the executable-path query failed during start-up.
class pelkorSystemInfoError : public pelkorError {};

// The name of the error's type when e holds one of the family ("pelkorMemBadAlloc"),
// otherwise empty. For the standard error display, which has no message to show
// for these values.
std::string DescribePelkorError(std::exception_ptr e);
// The same name without allocating (null when e is not of the family): the
// error being shown may well be the heap running out.
const char* PelkorErrorName(std::exception_ptr e);
