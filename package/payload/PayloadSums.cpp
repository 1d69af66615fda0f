/*
 * Encodes and decodes the version 1 payload sums record. The record is a header, one slot per
 * payload with a packed flag, a size and a CRC-32, and a trailer holding the CRC-32 of everything
 * before it. Decoding checks the size, magic, version and seal first, then every slot, and
 * replaces the caller's vector only when all of them pass.
 */
#include "package/payload/PayloadSums.h"

#include <cstring>

#include "package/PackageFormat.h"
#include "package/payload/RecordBytes.h"

namespace package {
namespace {

using record::Append;
using record::At;
using record::Get;
using record::Put;

bool ReadSlot(const sums::Slot& s, PayloadSum& out) {
  const uint32_t packed = Get(s.packed);
  out = {packed == 1, Get(s.size), Get(s.crc)};
  // packed must be exactly 0 or 1, and an unpacked slot must carry a zero size and CRC, as the
  // encoder writes it.
  return packed == 1 || (packed == 0 && out.size == 0 && out.crc == 0);
}

}  // namespace

std::string EncodePayloadSums(const std::vector<PayloadSum>& slots) {
  std::string bytes = record::Opening(sums::kVersion, slots.size());
  for (const PayloadSum& p : slots) {
    sums::Slot slot{};
    if (p.packed) {
      Put(slot.packed, 1);
      Put(slot.size, p.size);
      Put(slot.crc, p.crc);
    }
    Append(bytes, slot);
  }
  record::Seal(bytes);
  return bytes;
}

bool DecodePayloadSums(const void* data, size_t size, std::vector<PayloadSum>& slots) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (size < sizeof(sums::Header) + sizeof(sums::Trailer)) return false;
  const auto header = At<sums::Header>(bytes, 0);
  const uint64_t count = Get(header.slots);
  // The record's size must match its slot count exactly, with no bytes to spare.
  if (std::memcmp(header.magic, sums::kMagic, sizeof header.magic) != 0 || Get(header.version) != sums::kVersion ||
      sizeof(sums::Header) + count * sizeof(sums::Slot) + sizeof(sums::Trailer) != size)
    return false;
  if (!record::SealHolds(bytes, size)) return false;
  std::vector<PayloadSum> read(static_cast<size_t>(count));
  for (size_t n = 0; n < read.size(); ++n)
    if (!ReadSlot(At<sums::Slot>(bytes, sizeof(sums::Header) + n * sizeof(sums::Slot)), read[n])) return false;
  slots = std::move(read);
  return true;
}

}  // namespace package
