// The payload record reader over any bytes, both versions: the record comes
// from the installer's own file, which may have been damaged on its way. The
// layout leaves no slack, so a record it accepts is exactly what the writer
// of its version would write for what was read, and every slot it accepts
// has the one shape its method allows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/payload/PayloadStorage.h"
#include "package/payload/PayloadSums.h"
#include "tests/fuzz/targets/FuzzCheck.h"

namespace {

bool Zero(const Sha256Digest& d) {
  return std::all_of(d.begin(), d.end(), [](unsigned char b) { return b == 0; });
}

std::string AsVersion1(const std::vector<package::PayloadStorage>& slots) {
  std::vector<package::PayloadSum> sums(slots.size());
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].Packed()) sums[i] = {true, slots[i].finalSize, slots[i].finalCrc};
  return package::EncodePayloadSums(sums);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<package::PayloadStorage> slots;
  if (!package::DecodePayloadStorage(data, size, slots)) {
    FUZZ_CHECK(slots.empty());
    return 0;
  }
  const std::string bytes = fuzz::Bytes(data, size);
  const bool version1 = size >= 8 && data[4] == 1;
  FUZZ_CHECK((version1 ? AsVersion1(slots) : package::EncodePayloadStorage(slots)) == bytes);
  for (size_t n = 0; n < slots.size(); ++n) {
    const package::PayloadStorage& s = slots[n];
    const bool noOld = s.oldSize == 0 && Zero(s.oldDigest);
    switch (s.method) {
      case package::Method::Empty:
        FUZZ_CHECK(s.storedSize == 0 && s.finalSize == 0 && !s.hasDigest && noOld);
        break;
      case package::Method::Raw:
        FUZZ_CHECK(s.storedSize == s.finalSize && noOld && s.hasDigest != version1);
        break;
      case package::Method::Zstd:
      case package::Method::ZstdX86:
        FUZZ_CHECK(!version1 && s.storedSize != 0 && noOld);
        break;
      case package::Method::ZstdDelta:
      case package::Method::Diff:
        FUZZ_CHECK(!version1 && s.finalSize <= package::kMaxDeltaFileBytes && s.oldSize <= package::kMaxDeltaFileBytes);
        break;
      case package::Method::Same: {
        // An earlier payload stored itself, of the very same file.
        FUZZ_CHECK(!version1 && noOld && s.storedSize < n);
        const package::PayloadStorage& first = slots[s.storedSize];
        FUZZ_CHECK((first.method == package::Method::Raw || package::IsWholeFrame(first.method)) &&
                   first.finalSize == s.finalSize && first.finalCrc == s.finalCrc && first.finalDigest == s.finalDigest);
        break;
      }
    }
  }
  return 0;
}
