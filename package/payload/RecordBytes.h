// The bytes of the packer's records (package/PackageFormat.h draws them):
// little-endian fields whatever the machine, and parts copied in and out
// whole, never read in place from bytes that need not be aligned.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "package/PackageFormat.h"
#include "platform/Crc32.h"

namespace package::record {

inline void Put(sums::Field& field, uint32_t value) {
  for (size_t i = 0; i < sizeof field; ++i) field[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline uint32_t Get(const sums::Field& field) {
  uint32_t value = 0;
  for (size_t i = sizeof field; i-- > 0;) value = value << 8 | field[i];
  return value;
}

template <class Part>
void Append(std::string& bytes, const Part& part) {
  bytes.append(reinterpret_cast<const char*>(&part), sizeof part);
}

template <class Part>
Part At(const unsigned char* bytes, size_t offset) {
  Part part;
  std::memcpy(&part, bytes + offset, sizeof part);
  return part;
}

// A record's opening: its magic, version and number of slots.
inline std::string Opening(uint32_t version, size_t slots) {
  sums::Header header{};
  std::memcpy(header.magic, sums::kMagic, sizeof header.magic);
  Put(header.version, version);
  Put(header.slots, static_cast<uint32_t>(slots));
  std::string bytes;
  Append(bytes, header);
  return bytes;
}

// Closes a record with the CRC-32 of every byte before its trailer.
inline void Seal(std::string& bytes) {
  sums::Trailer trailer{};
  Put(trailer.crc, Crc32(0, bytes.data(), bytes.size()));
  Append(bytes, trailer);
}

// Whether a record of size bytes, a trailer at least, carries the CRC-32 of
// every byte before its trailer.
inline bool SealHolds(const unsigned char* bytes, size_t size) {
  const size_t sealed = size - sizeof(sums::Trailer);
  return Get(At<sums::Trailer>(bytes, sealed).crc) == Crc32(0, bytes, sealed);
}

}  // namespace package::record
