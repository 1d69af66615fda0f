/*
 * Writes the version 2 payload record and reads it back; it also accepts a version 1 sums record
 * by converting it. The record is a header, one fixed-size slot per payload, and a CRC trailer.
 * Decoding checks the magic, then the version. Version 1 goes through DecodePayloadSums and
 * becomes raw slots without digests. Version 2 checks its seal, then each slot against the one
 * shape its method allows, then each Same slot against the slot it refers to; the caller's vector
 * is replaced only when all of this holds.
 */
#include "package/payload/PayloadStorage.h"

#include <algorithm>
#include <cstring>

#include "package/payload/PayloadSums.h"
#include "package/payload/RecordBytes.h"

namespace package {
namespace {

using record::Append;
using record::At;
using record::Get;
using record::Put;

bool IsZero(const Sha256Digest& d) {
  return std::all_of(d.begin(), d.end(), [](unsigned char b) { return b == 0; });
}

// An empty payload keeps an all-zero slot. The old-file fields are filled only for deltas and left
// zero otherwise, which is what Consistent expects when the record is read.
sums::SlotV2 MakeSlot(const PayloadStorage& p) {
  sums::SlotV2 slot{};
  if (!p.Packed()) return slot;
  Put(slot.method, static_cast<uint32_t>(p.method));
  Put(slot.storedSize, p.storedSize);
  Put(slot.finalSize, p.finalSize);
  Put(slot.finalCrc, p.finalCrc);
  std::memcpy(slot.finalDigest, p.finalDigest.data(), sizeof slot.finalDigest);
  if (IsDelta(p.method)) {
    Put(slot.oldSize, p.oldSize);
    std::memcpy(slot.oldDigest, p.oldDigest.data(), sizeof slot.oldDigest);
  }
  return slot;
}

// The one shape each method may have; anything else is a malformed record.
bool Consistent(const PayloadStorage& p) {
  // noOld means neither an old size nor an old digest; every method but the deltas requires it.
  const bool noOld = p.oldSize == 0 && IsZero(p.oldDigest);
  switch (p.method) {
    case Method::Empty:
      return p.storedSize == 0 && p.finalSize == 0 && p.finalCrc == 0 && IsZero(p.finalDigest) && noOld;
    case Method::Raw:
      // Raw bytes are stored as they are installed, so the two sizes must match.
      return p.storedSize == p.finalSize && noOld;
    case Method::Zstd:
    case Method::ZstdX86:
      return p.storedSize != 0 && noOld;
    case Method::ZstdDelta:
    case Method::Diff:
      return p.storedSize != 0 && p.finalSize <= kMaxDeltaFileBytes && p.oldSize <= kMaxDeltaFileBytes;
    // For Same, storedSize holds a slot number, which SameHolds checks.
    case Method::Same:
      return noOld;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// A payload stored once for several files: the one it stands for comes
// earlier, is stored itself, and installs the very same file.
bool SameHolds(const std::vector<PayloadStorage>& slots, size_t n) {
  const PayloadStorage& p = slots[n];
  if (p.method != Method::Same) return true;
  // storedSize must index an earlier slot, which also rules out the slot itself and any later one:
  // slot 5 may name slot 2, but not 5 or 7.
  if (p.storedSize >= n) return false;
  const PayloadStorage& first = slots[p.storedSize];
  // The target must be raw or a whole frame, so a delta or another Same cannot be the target.
  // Size, CRC and digest must match exactly.
  return (first.method == Method::Raw || IsWholeFrame(first.method)) && first.finalSize == p.finalSize &&
         first.finalCrc == p.finalCrc && first.finalDigest == p.finalDigest;
}

bool ReadSlotV2(const sums::SlotV2& s, PayloadStorage& out) {
  const uint32_t method = Get(s.method);
  // Values past kLastMethod are refused before they are cast into the enum.
  if (method > static_cast<uint32_t>(kLastMethod)) return false;
  PayloadStorage p;
  p.method = static_cast<Method>(method);
  p.storedSize = Get(s.storedSize);
  p.finalSize = Get(s.finalSize);
  p.finalCrc = Get(s.finalCrc);
  std::memcpy(p.finalDigest.data(), s.finalDigest, sizeof s.finalDigest);
  // Every packed version 2 slot counts as having its digest.
  p.hasDigest = p.Packed();
  p.oldSize = Get(s.oldSize);
  std::memcpy(p.oldDigest.data(), s.oldDigest, sizeof s.oldDigest);
  if (!Consistent(p)) return false;
  out = p;
  return true;
}

bool DecodeVersion2(const unsigned char* bytes, size_t size, std::vector<PayloadStorage>& slots) {
  const uint64_t count = Get(At<sums::Header>(bytes, 0).slots);
  // The size must match the slot count exactly: 3 slots need the header, 3 slots and the trailer,
  // no byte more or less. count comes from 32 bits, so the product cannot overflow 64 bits.
  if (sizeof(sums::Header) + count * sizeof(sums::SlotV2) + sizeof(sums::Trailer) != size) return false;
  std::vector<PayloadStorage> read(static_cast<size_t>(count));
  for (size_t n = 0; n < read.size(); ++n)
    if (!ReadSlotV2(At<sums::SlotV2>(bytes, sizeof(sums::Header) + n * sizeof(sums::SlotV2)), read[n])) return false;
  // A second pass, because SameHolds reads slots that must already be decoded.
  for (size_t n = 0; n < read.size(); ++n)
    if (!SameHolds(read, n)) return false;
  slots = std::move(read);
  return true;
}

bool DecodeVersion1(const unsigned char* bytes, size_t size, std::vector<PayloadStorage>& slots) {
  std::vector<PayloadSum> sums;
  if (!DecodePayloadSums(bytes, size, sums)) return false;
  std::vector<PayloadStorage> read(sums.size());
  for (size_t n = 0; n < sums.size(); ++n) {
    // Unpacked version 1 slots stay Method::Empty, with every field zero.
    if (!sums[n].packed) continue;
    read[n].method = Method::Raw;
    read[n].storedSize = read[n].finalSize = sums[n].size;
    read[n].finalCrc = sums[n].crc;
  }
  slots = std::move(read);
  return true;
}

}  // namespace

std::string EncodePayloadStorage(const std::vector<PayloadStorage>& slots) {
  std::string bytes = record::Opening(sums::kVersionStorage, slots.size());
  for (const PayloadStorage& p : slots) Append(bytes, MakeSlot(p));
  record::Seal(bytes);
  return bytes;
}

bool DecodePayloadStorage(const void* data, size_t size, std::vector<PayloadStorage>& slots) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (size < sizeof(sums::Header) + sizeof(sums::Trailer)) return false;
  const auto header = At<sums::Header>(bytes, 0);
  if (std::memcmp(header.magic, sums::kMagic, sizeof header.magic) != 0) return false;
  const uint32_t version = Get(header.version);
  if (version == sums::kVersion) return DecodeVersion1(bytes, size, slots);
  if (version != sums::kVersionStorage) return false;
  // The seal is checked here for version 2 only; for version 1, DecodePayloadSums checks it.
  if (!record::SealHolds(bytes, size)) return false;
  return DecodeVersion2(bytes, size, slots);
}

}  // namespace package
