// The installer's decoder of diffs over any stored bytes and any old file: a
// diff names where in the old file to read and how much to write, and a
// made-up one must neither read outside the old file nor write outside the
// new one (the sanitizer sees both buffers' bounds). It either yields
// exactly the recorded size or throws EPayloadDamaged.
//
// Input: bytes 0-3 the recorded final size (little-endian, at most 1 MiB
// taken), bytes 4-7 the old file's length, its bytes next, the stored bytes
// after.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/payload/DiffDecoder.h"
#include "tests/fuzz/targets/FuzzCheck.h"

namespace {

constexpr uint32_t kMaxFinal = 1u << 20;

uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint32_t finalSize = Le32(data) % (kMaxFinal + 1);
  const size_t oldSize = Le32(data + 4) % (size - 8 + 1);
  // Both on the heap at exactly their sizes, so that a byte past either is seen.
  const std::vector<unsigned char> old(data + 8, data + 8 + oldSize);
  const std::vector<unsigned char> stored(data + 8 + oldSize, data + size);
  std::vector<unsigned char> out(finalSize);
  uint64_t last = 0;
  try {
    package::DecodeDiff(stored.data(), stored.size(), old.data(), old.size(), out.data(), finalSize,
                        [&](uint64_t written) {
                          FUZZ_CHECK(written > last && written <= finalSize);
                          last = written;
                        });
    FUZZ_CHECK(last == finalSize);
  } catch (const package::EPayloadDamaged& e) {
    FUZZ_CHECK(!e.Why().empty());
  }
  return 0;
}
