// The payload sums reader over any bytes: the record comes from the
// installer's own file, which may have been damaged on its way. The layout
// leaves no slack, so a record it accepts is exactly what the writer would
// write for what was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/payload/PayloadSums.h"
#include "tests/fuzz/targets/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<package::PayloadSum> slots;
  if (!package::DecodePayloadSums(data, size, slots)) {
    FUZZ_CHECK(slots.empty());
    return 0;
  }
  FUZZ_CHECK(package::EncodePayloadSums(slots) == fuzz::Bytes(data, size));
  for (const package::PayloadSum& s : slots) FUZZ_CHECK(s.packed || (s.size == 0 && s.crc == 0));
  return 0;
}
