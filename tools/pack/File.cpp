// The ownership of a File, the same on every system: only Release, which
// gives the handle back, is each system's own.
#include "tools/pack/Platform.h"

namespace pack {

File::~File() { Release(); }

File::File(File&& other) noexcept
    : FHandle(other.FHandle), FPath(std::move(other.FPath)), FAppendAt(other.FAppendAt) {
  other.FHandle = kNoHandle;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Release();
    FHandle = other.FHandle;
    FPath = std::move(other.FPath);
    FAppendAt = other.FAppendAt;
    other.FHandle = kNoHandle;
  }
  return *this;
}

}  // namespace pack
