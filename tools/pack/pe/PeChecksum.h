// The checksum of the optional header, computed over the file as it is
// written: 16-bit little-endian words added with the carry folded back, plus
// the file's length. The checksum field itself must be zero while it is summed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pack {

class PeChecksum {
public:
  void Add(const void* data, size_t size);
  // The value for the header of a file of `length` bytes.
  uint32_t Finish(uint64_t length) const;

private:
  uint64_t FSum = 0;
  bool FOdd = false;  // the last byte added began a word
  unsigned char FPending = 0;
};

}  // namespace pack
