/*
 * Reads a payload file on demand, opening it at the first read and closing it when a read reaches
 * its end. Bytes read in order are folded into a running CRC-32 and SHA-256, and ReadRest
 * completes both sums.
 */
#include "tools/pack/os/PayloadSource.h"

#include <algorithm>
#include <vector>

#include "platform/Crc32.h"

namespace pack {

void PayloadSource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  if (!FOpen) {
    FOpen = std::make_unique<FileSource>(FPath);
    if (FOpen->Size() != FSize) throw IoError(FPath, "the file changed size while the package was being packed");
  }
  FOpen->ReadAt(offset, buffer, size);
  // Only a read that starts exactly where the sums stopped extends them; rereads and jumps leave
  // them alone.
  if (offset == FSummed) {
    FCrc = ::Crc32(FCrc, buffer, size);
    FSha.Add(buffer, size);
    FSummed += size;
  }
  if (offset + size == FSize) FOpen.reset();
}

void PayloadSource::ReadRest() const {
  std::vector<char> block;
  while (FSummed < FSize) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(FSize - FSummed, 1u << 20));
    block.resize(n);
    ReadAt(FSummed, block.data(), n);
  }
}

uint32_t PayloadSource::Crc32() const {
  ReadRest();
  return FCrc;
}

Sha256Digest PayloadSource::Sha256() const {
  ReadRest();
  return TSha256(FSha).Finish();
}

}  // namespace pack
