#include "tools/pack/pe/PeChecksum.h"

#include <cstring>

namespace pack {
namespace {

uint64_t Fold(uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}

// Sums whole words: eight bytes at a time, lanes kept apart so that the
// compiler can vectorise, folded before any lane could overflow.
uint64_t SumWords(const unsigned char* p, size_t words) {
  uint64_t total = 0;
  while (words >= 4) {
    const size_t blocks = words / 4 > 16384 ? 16384 : words / 4;
    uint64_t lanes = 0;
    for (size_t i = 0; i < blocks; ++i, p += 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);  // little-endian hosts only, like every target of ours
      lanes += (v & 0x0000FFFF0000FFFFull) + ((v >> 16) & 0x0000FFFF0000FFFFull);
    }
    total += (lanes & 0xFFFFFFFFull) + (lanes >> 32);
    words -= blocks * 4;
  }
  for (; words != 0; --words, p += 2) total += static_cast<uint64_t>(p[0] | p[1] << 8);
  return total;
}

}  // namespace

void PeChecksum::Add(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (size == 0) return;
  if (FOdd) {
    FSum += static_cast<uint64_t>(FPending | p[0] << 8);
    FOdd = false;
    ++p, --size;
  }
  FSum = Fold(FSum + Fold(SumWords(p, size / 2)));
  if (size % 2) {
    FPending = p[size - 1];
    FOdd = true;
  }
}

uint32_t PeChecksum::Finish(uint64_t length) const {
  const uint64_t sum = Fold(FSum + (FOdd ? FPending : 0));
  return static_cast<uint32_t>(sum + length);
}

}  // namespace pack
