/*
 * Bounds-checked random reads over a memory block or an open file, and ReadAll, which reads a
 * whole source into one string.
 */
#include "tools/pack/ByteSource.h"

#include <cstring>

namespace pack {

void MemorySource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  // Tests size against FSize - offset, not offset + size, so a huge size cannot wrap the sum past
  // the check.
  if (offset > FSize || size > FSize - offset) throw IoError(FName, "read past the end");
  if (size != 0) std::memcpy(buffer, FData + offset, size);
}

void FileSource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  // A short read from the file fails as well, so a file that shrank after its size was taken is
  // reported, not half-read.
  if (offset > FSize || size > FSize - offset || FFile.ReadAt(offset, buffer, size) != size)
    throw IoError(FFile.Path(), "the file changed while it was being read");
}

std::string ReadAll(const ByteSource& source) {
  std::string bytes(static_cast<size_t>(source.Size()), '\0');
  source.ReadAt(0, bytes.data(), bytes.size());
  return bytes;
}

}  // namespace pack
