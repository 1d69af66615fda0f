// The payload record of version 2: its bytes as the layout draws them, its
// round trip, a version 1 record read as raw payloads, and each shape a slot
// must not have refused on its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "package/payload/PayloadStorage.h"
#include "package/payload/PayloadSums.h"
#include "platform/Crc32.h"

namespace {

using package::Method;
using package::PayloadStorage;

// Writes v as four bytes, least significant first, the order the record uses for every 32-bit
// field; 0x11223344 becomes 44 33 22 11.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// A digest of consecutive byte values starting at first and wrapping through unsigned char, so
// each slot in kSlots gets its own pattern; Digest(0xC0) runs from C0 to DF over its 32 bytes.
Sha256Digest Digest(unsigned char first) {
  Sha256Digest d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(first + i);
  return d;
}

std::string Bytes(const Sha256Digest& d) { return std::string(d.begin(), d.end()); }

// A slot with its file sums filled in and a digest present; oldSize and oldDigest keep their
// defaults, which the layout writes as 36 zero bytes.
PayloadStorage Slot(Method method, uint32_t stored, uint32_t final, uint32_t crc, unsigned char digest) {
  PayloadStorage p;
  p.method = method;
  p.storedSize = stored;
  p.finalSize = final;
  p.finalCrc = crc;
  p.hasDigest = true;
  p.finalDigest = Digest(digest);
  return p;
}

// The only slot kind here that names an old file: its old size and old digest fill the last 36 of
// its 84 bytes.
PayloadStorage Delta() {
  PayloadStorage p = Slot(Method::ZstdDelta, 40, 5000, 0x55667788u, 0x80);
  p.oldSize = 4000;
  p.oldDigest = Digest(0xC0);
  return p;
}

// Raw payload 0, an empty entry 1, a compressed payload 2 and a delta 3.
const std::vector<PayloadStorage> kSlots = {Slot(Method::Raw, 5, 5, 0x11223344u, 1), {},
                                            Slot(Method::Zstd, 100, 0x01020304u, 0xAABBCCDDu, 0x40), Delta()};

TEST(PayloadStorage, BytesAreLittleEndianInTheDrawnLayout) {
  // After the 12-byte header each slot takes 84 bytes: method, stored size, final size and CRC,
  // the 32-byte final digest, then the old size and old digest that only the delta fills.
  const std::string noOld(36, '\0');
  std::string expected = std::string("PSUM") + Le32(2) + Le32(4) +
                         Le32(1) + Le32(5) + Le32(5) + Le32(0x11223344u) + Bytes(Digest(1)) + noOld +
                         std::string(84, '\0') +
                         Le32(2) + Le32(100) + Le32(0x01020304u) + Le32(0xAABBCCDDu) + Bytes(Digest(0x40)) + noOld +
                         Le32(3) + Le32(40) + Le32(5000) + Le32(0x55667788u) + Bytes(Digest(0x80)) + Le32(4000) +
                         Bytes(Digest(0xC0));
  // The trailing CRC-32 covers every byte before it, header included.
  expected += Le32(Crc32(0, expected.data(), expected.size()));
  EXPECT_EQ(package::EncodePayloadStorage(kSlots), expected);
}

TEST(PayloadStorage, ReadsBackWhatWasWritten) {
  const std::vector<std::vector<PayloadStorage>> records = {{}, kSlots, {Slot(Method::Raw, 0, 0, 0, 9)}};
  for (const auto& slots : records) {
    const std::string bytes = package::EncodePayloadStorage(slots);
    // Starts with two slots so that the equality below shows decoding replaces the vector instead
    // of appending to it; the last record shows a raw payload of no bytes is accepted.
    std::vector<PayloadStorage> read(2);
    ASSERT_TRUE(package::DecodePayloadStorage(bytes.data(), bytes.size(), read)) << slots.size();
    EXPECT_EQ(read, slots);
  }
}

// An older packer's record still reads: every payload raw, without a digest.
TEST(PayloadStorage, AVersion1RecordReadsAsRawPayloads) {
  const std::string bytes = package::EncodePayloadSums({{true, 5, 0x1234u}, {}});
  std::vector<PayloadStorage> read;
  ASSERT_TRUE(package::DecodePayloadStorage(bytes.data(), bytes.size(), read));
  ASSERT_EQ(read.size(), 2u);
  PayloadStorage raw;
  raw.method = Method::Raw;
  // A version 1 slot has one size, read as both the stored and the final size.
  raw.storedSize = raw.finalSize = 5;
  raw.finalCrc = 0x1234u;
  EXPECT_EQ(read[0], raw);
  EXPECT_FALSE(read[0].hasDigest);
  EXPECT_FALSE(read[1].Packed());
}

// The record with a change to slot `slot` at `offset`; resealed so that only
// the change itself is wrong.
std::string Changed(size_t slot, size_t offset, const std::string& with, bool reseal = true) {
  std::string bytes = package::EncodePayloadStorage(kSlots);
  // 12 skips the magic, version and count, and each slot is 84 bytes, so slot 2 at offset 60 lands
  // inside its old digest.
  bytes.replace(12 + 84 * slot + offset, with.size(), with);
  // Recomputes the trailing CRC over all but the last four bytes, so a checksum mismatch cannot be
  // what refuses the change.
  if (reseal) bytes.replace(bytes.size() - 4, 4, Le32(Crc32(0, bytes.data(), bytes.size() - 4)));
  return bytes;
}

// kSlots with one more slot at the end: the file of slot `of` (its sizes and
// sums), said to be stored as payload `names`.
std::string SameAppended(size_t of, uint32_t names) {
  std::vector<PayloadStorage> slots = kSlots;
  PayloadStorage same = slots[of];
  same.method = Method::Same;
  // For a Same slot the stored size holds the index of the payload whose stored bytes it shares,
  // not a byte count; the old file fields are cleared so the new slot differs from its source only
  // in method and stored size.
  same.storedSize = names;
  same.oldSize = 0;
  same.oldDigest = {};
  slots.push_back(same);
  return package::EncodePayloadStorage(slots);
}

// A file stored once for a later entry reads back as written.
TEST(PayloadStorage, AFileStoredOnceForTwoEntriesReadsBack) {
  std::vector<PayloadStorage> slots = kSlots;
  PayloadStorage same = slots[2];
  same.method = Method::Same;
  same.storedSize = 2;
  slots.push_back(same);
  const std::string bytes = package::EncodePayloadStorage(slots);
  std::vector<PayloadStorage> read;
  ASSERT_TRUE(package::DecodePayloadStorage(bytes.data(), bytes.size(), read));
  EXPECT_EQ(read, slots);
}

TEST(PayloadStorage, MalformedRecordsAreRefused) {
  const std::string good = package::EncodePayloadStorage(kSlots);
  // One byte past the delta limit; the two delta cases below place it in the new file's size and
  // in the old file's size.
  const uint32_t tooLarge = static_cast<uint32_t>(package::kMaxDeltaFileBytes + 1);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut by one byte", good.substr(0, good.size() - 1)},
      {"one byte more", good + '\0'},
      {"version 3", [&] { std::string b = good; b.replace(4, 4, Le32(3)); return b; }()},
      {"wrong record checksum", Changed(0, 8, Le32(6), false)},
      {"unknown method", Changed(0, 0, Le32(static_cast<uint32_t>(package::kLastMethod) + 1))},
      {"the same as a later payload", Changed(0, 0, Le32(4)) /* slot 0 the same as payload 5 */},
      {"the same as itself", SameAppended(2, static_cast<uint32_t>(kSlots.size()))},
      {"the same as a delta", SameAppended(3, 3)},
      {"the same as an empty entry", SameAppended(1, 1)},
      {"the same as another file", [] {
         std::vector<PayloadStorage> slots = kSlots;
         slots.push_back(slots[0]);
         slots.back().method = Method::Same;
         slots.back().storedSize = 0;
         // One flipped digest bit: sizes and CRC still match payload 0, yet the record is refused,
         // so a Same slot must also match the named file's digest.
         slots.back().finalDigest[0] ^= 1;
         return package::EncodePayloadStorage(slots);
       }()},
      {"raw with two sizes", Changed(0, 8, Le32(6))},
      {"raw naming an old file", Changed(0, 48, Le32(1))},
      {"compressed naming an old digest", Changed(2, 60, "x")},
      {"compressed of no bytes", Changed(2, 4, Le32(0))},
      {"empty slot with a size", Changed(1, 8, Le32(1))},
      {"empty slot with a digest", Changed(1, 20, "x")},
      {"delta of a new file too large", Changed(3, 8, Le32(tooLarge))},
      {"delta against an old file too large", Changed(3, 48, Le32(tooLarge))},
  };
  for (const auto& c : cases) {
    // A non-empty vector that each refused decode must leave exactly as it was.
    std::vector<PayloadStorage> read = {Slot(Method::Raw, 1, 1, 1, 1)};
    const std::vector<PayloadStorage> before = read;
    EXPECT_FALSE(package::DecodePayloadStorage(c.bytes.data(), c.bytes.size(), read)) << c.name;
    EXPECT_EQ(read, before) << c.name;
  }
}

}  // namespace
