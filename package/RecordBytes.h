// The bytes of the packer's records (package/PackageFormat.h draws them):
// little-endian fields whatever the machine, and parts copied in and out
// whole, never read in place from bytes that need not be aligned.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "package/PackageFormat.h"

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

}  // namespace package::record
