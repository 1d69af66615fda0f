// What the patch will not do, for want of proof or because the system said
// no: the patch reports failure in its own words, never these messages, but
// they keep the system's code, and a refusal without one still carries a
// code, so that no failure passes for success.
#pragma once
#include <string>

#include "platform/Exceptions.h"
#include "platform/FileOps.h"

namespace engine {

[[noreturn]] inline void Refuse(const std::string& what, SysError code = errorGenFailure) {
  throw EFCreateError(what, code == kNoError ? errorGenFailure : code);
}

// Raises for a failed call, with its code.
inline void Check(SysError code, const std::string& what) {
  if (code != kNoError) Refuse(what, code);
}

}  // namespace engine
