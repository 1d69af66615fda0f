// The payload sums record (package/PackageFormat.h draws its layout): written
// by the packer, read by the installer before it writes anything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace package {

struct PayloadSum {
  bool packed = false;  // false: the entry of this number is empty
  uint32_t size = 0;
  uint32_t crc = 0;
  friend bool operator==(const PayloadSum& a, const PayloadSum& b) {
    return a.packed == b.packed && a.size == b.size && a.crc == b.crc;
  }
};

// Slot n describes payload n.
std::string EncodePayloadSums(const std::vector<PayloadSum>& slots);
// False, and slots untouched, when the bytes are not a well-formed record.
bool DecodePayloadSums(const void* data, size_t size, std::vector<PayloadSum>& slots);

}  // namespace package
