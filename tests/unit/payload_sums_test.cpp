// The payload sums record: its bytes as the layout draws them, its round
// trip, and every way a record can be malformed, each refused on its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "package/payload/PayloadSums.h"
#include "platform/Crc32.h"

namespace {

using package::PayloadSum;

// The same little-endian writer: byte i holds bits 8i to 8i+7 of v.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// Payload 0, no payload 1 (an empty entry), payload 2.
const std::vector<PayloadSum> kSlots = {{true, 5, 0x11223344u}, {}, {true, 0x01020304u, 0xAABBCCDDu}};

TEST(PayloadSums, BytesAreLittleEndianInTheDrawnLayout) {
  // Version 1 layout: a 12-byte header of magic, version and slot count, then 12 bytes per slot
  // holding a present flag, the size and the CRC; an empty slot is all zeros.
  std::string expected = std::string("PSUM") + Le32(1) + Le32(3) +  //
                         Le32(1) + Le32(5) + Le32(0x11223344u) +    //
                         std::string(12, '\0') +                    //
                         Le32(1) + Le32(0x01020304u) + Le32(0xAABBCCDDu);
  // The last four bytes are a CRC-32 over everything before them.
  expected += Le32(Crc32(0, expected.data(), expected.size()));
  EXPECT_EQ(package::EncodePayloadSums(kSlots), expected);
}

TEST(PayloadSums, ReadsBackWhatWasWritten) {
  const std::vector<std::vector<PayloadSum>> records = {
      {}, kSlots, {{true, 0, 0}}, {{}, {}, {true, 0xFFFFFFFFu, 0xFFFFFFFFu}}, std::vector<PayloadSum>(1000, {true, 7, 9})};
  for (const auto& slots : records) {
    const std::string bytes = package::EncodePayloadSums(slots);
    // Pre-filled with one slot so that a passing comparison shows the decoder replaces the
    // vector's contents; the records cover no slots, maximum field values and a thousand slots.
    std::vector<PayloadSum> read = {{true, 1, 1}};
    ASSERT_TRUE(package::DecodePayloadSums(bytes.data(), bytes.size(), read)) << slots.size();
    EXPECT_EQ(read, slots);
  }
}

// The record with the given change; resealed: its checksum made to fit
// again, so that only the change itself is wrong.
std::string Changed(const std::function<void(std::string&)>& change, bool reseal) {
  std::string bytes = package::EncodePayloadSums(kSlots);
  change(bytes);
  // The size guard skips resealing a record cut shorter than its own checksum.
  if (reseal && bytes.size() >= 4) bytes.replace(bytes.size() - 4, 4, Le32(Crc32(0, bytes.data(), bytes.size() - 4)));
  return bytes;
}

// A count of 0xFFFFFFFF would call for about 48 GiB of 12-byte slots in a record of 52 bytes, and
// the unresealed bit flip in a size is caught by the checksum alone.
TEST(PayloadSums, MalformedRecordsAreRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut to its header", Changed([](std::string& b) { b.resize(12); }, false)},
      {"cut by a byte", Changed([](std::string& b) { b.pop_back(); }, false)},
      {"cut by a slot, resealed", Changed([](std::string& b) { b.erase(24, 12); }, true)},
      {"a byte more, resealed", Changed([](std::string& b) { b.insert(12, 1, '\0'); }, true)},
      {"other magic", Changed([](std::string& b) { b[0] = 'Q'; }, true)},
      {"version 2", Changed([](std::string& b) { b[4] = 2; }, true)},
      {"a slot more than it holds", Changed([](std::string& b) { b[8] = 4; }, true)},
      {"a slot fewer than it holds", Changed([](std::string& b) { b[8] = 2; }, true)},
      {"a slot count beyond 4 GiB of slots", Changed([](std::string& b) { b.replace(8, 4, Le32(0xFFFFFFFFu)); }, true)},
      {"slot state 2", Changed([](std::string& b) { b[12] = 2; }, true)},
      {"an empty slot with a size", Changed([](std::string& b) { b[28] = 1; }, true)},
      {"an empty slot with a checksum", Changed([](std::string& b) { b[35] = 1; }, true)},
      {"a bit flipped in a size", Changed([](std::string& b) { b[16] ^= 0x10; }, false)},
      {"a bit flipped in the record's checksum", Changed([](std::string& b) { b.back() ^= 0x01; }, false)},
  };
  // Slot 1 spans bytes 24 to 35 with its size at 28, so each changed byte hits a single field;
  // every case must fail and leave the caller's vector as it was.
  for (const auto& c : cases) {
    std::vector<PayloadSum> untouched = {{true, 1, 2}};
    EXPECT_FALSE(package::DecodePayloadSums(c.bytes.data(), c.bytes.size(), untouched)) << c.name;
    EXPECT_EQ(untouched, (std::vector<PayloadSum>{{true, 1, 2}})) << c.name;
  }
}

}  // namespace
