// What a File is the same on every system: its ownership, and appending as
// writing after what was written. Only the calls of the system (Release, which
// gives the handle back, WriteAt, ...) are each system's own.
#include "tools/pack/os/Platform.h"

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

void File::Append(const void* data, size_t size) {
  WriteAt(FAppendAt, data, size);
  FAppendAt += size;
}

}  // namespace pack
