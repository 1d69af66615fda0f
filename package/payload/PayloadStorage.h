// How each payload is stored, and what the file it installs must be: the
// version 2 payload record (package/PackageFormat.h draws its layout). The
// packer writes it; the installer reads it before it writes anything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/PackageFormat.h"
#include "platform/Sha256.h"

namespace package {

struct PayloadStorage {
  Method method = Method::Empty;
  uint32_t storedSize = 0;  // the payload resource's size
  uint32_t finalSize = 0;   // the installed file's size
  uint32_t finalCrc = 0;    // CRC-32 of the installed file
  // SHA-256 of the installed file. A record of version 1 has none: then
  // hasDigest is false and the digest all zero.
  bool hasDigest = false;
  Sha256Digest finalDigest{};
  // A delta's old file: the installed version it is made against.
  uint32_t oldSize = 0;
  Sha256Digest oldDigest{};

  bool Packed() const { return method != Method::Empty; }
  friend bool operator==(const PayloadStorage& a, const PayloadStorage& b) {
    return a.method == b.method && a.storedSize == b.storedSize && a.finalSize == b.finalSize &&
           a.finalCrc == b.finalCrc && a.hasDigest == b.hasDigest && a.finalDigest == b.finalDigest &&
           a.oldSize == b.oldSize && a.oldDigest == b.oldDigest;
  }
};

// A version 2 record; slot n describes payload n. Every packed slot must have
// its digest (hasDigest), and only a delta its old file.
std::string EncodePayloadStorage(const std::vector<PayloadStorage>& slots);
// Reads a record of either version: a version 1 slot becomes a raw payload
// without a digest. False, and slots untouched, when the bytes are not a
// well-formed record.
bool DecodePayloadStorage(const void* data, size_t size, std::vector<PayloadStorage>& slots);

}  // namespace package
