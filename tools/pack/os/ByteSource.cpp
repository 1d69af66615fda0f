/*
 * Bounds-checked reads for sources held in memory or in files, plus whole-source reading and
 * comparison in 1 MiB blocks.
 */
#include "tools/pack/os/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pack {

void MemorySource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  // The offset is checked first, so FSize - offset cannot wrap; an empty read copies nothing, so a
  // null source of size zero is accepted.
  if (offset > FSize || size > FSize - offset) throw IoError(FName, "read past the end");
  if (size != 0) std::memcpy(buffer, FData + offset, size);
}

void FileSource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  // A short read is taken to mean that the file changed while it was being read.
  if (offset > FSize || size > FSize - offset || FFile.ReadAt(offset, buffer, size) != size)
    throw IoError(FFile.Path(), "the file changed while it was being read");
}

std::string ReadAll(const ByteSource& source) {
  std::string bytes(static_cast<size_t>(source.Size()), '\0');
  source.ReadAt(0, bytes.data(), bytes.size());
  return bytes;
}

bool SameBytes(const ByteSource& a, const ByteSource& b) {
  constexpr uint64_t kBlock = 1u << 20;
  if (a.Size() != b.Size()) return false;
  // The buffers take min(size, 1 MiB); two empty sources allocate nothing, skip the loop and
  // compare equal.
  std::vector<char> p(static_cast<size_t>(std::min(a.Size(), kBlock))), q(p.size());
  for (uint64_t at = 0; at < a.Size(); at += kBlock) {
    const size_t n = static_cast<size_t>(std::min(a.Size() - at, kBlock));
    a.ReadAt(at, p.data(), n);
    b.ReadAt(at, q.data(), n);
    if (!std::equal(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), q.begin())) return false;
  }
  return true;
}

}  // namespace pack
