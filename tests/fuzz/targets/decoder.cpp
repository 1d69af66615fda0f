// The installer's decoder over any stored bytes: a payload may have been
// damaged on its way, or made by someone else to look like one. Whatever the
// frame claims, the decoder either yields exactly the recorded size or throws
// EPayloadDamaged; a delta never writes outside the caller's buffer (the
// sanitizer sees that buffer's bounds).
//
// Input: byte 0 even: a whole-file frame (2 modulo 4: of machine code, whose
// branches the stream converts back), odd: a delta; bytes 1-4 the
// recorded final size (little-endian, at most 1 MiB taken); for a delta bytes
// 5-8 the old file's length, its bytes next; the stored bytes after.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "package/payload/PayloadDecoder.h"
#include "tests/fuzz/targets/FuzzCheck.h"

namespace {

constexpr uint32_t kMaxFinal = 1u << 20;

uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

void Stream(const uint8_t* stored, size_t size, uint32_t finalSize, bool machineCode) {
  try {
    package::TPayloadStream stream(stored, size, finalSize, machineCode);
    const unsigned char* piece;
    size_t n;
    uint64_t total = 0;
    while (stream.Next(piece, n)) {
      FUZZ_CHECK(n != 0);
      total += n;
      FUZZ_CHECK(total <= finalSize);
    }
    FUZZ_CHECK(total == finalSize && stream.Produced() == finalSize);
  } catch (const package::EPayloadDamaged& e) {
    FUZZ_CHECK(!e.Why().empty());
  }
}

void Delta(const uint8_t* stored, size_t size, const uint8_t* old, size_t oldSize, uint32_t finalSize) {
  // Exactly finalSize bytes on the heap, so that a byte written past them is seen.
  std::vector<unsigned char> out(finalSize);
  uint64_t last = 0;
  try {
    package::DecodeDelta(stored, size, old, oldSize, out.data(), finalSize, [&](uint64_t written) {
      FUZZ_CHECK(written >= last && written <= finalSize);
      last = written;
    });
    FUZZ_CHECK(last == finalSize);
  } catch (const package::EPayloadDamaged& e) {
    FUZZ_CHECK(!e.Why().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t finalSize = Le32(data + 1) % (kMaxFinal + 1);
  if (data[0] % 2 == 0) {
    Stream(data + 5, size - 5, finalSize, data[0] % 4 == 2);
    return 0;
  }
  if (size < 9) return 0;
  const size_t oldSize = Le32(data + 5) % (size - 9 + 1);
  Delta(data + 9 + oldSize, size - 9 - oldSize, data + 9, oldSize, finalSize);
  return 0;
}
