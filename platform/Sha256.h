// SHA-256 (FIPS 180-4): the digest a patch records of each file it installs
// and of each file a delta is made against. CRC-32 finds damage; telling two
// versions of a file apart, when anyone may have made either, takes a digest
// no one can make two files agree on.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

using Sha256Digest = std::array<unsigned char, 32>;

class TSha256 {
public:
  TSha256();
  // Continues the digest over more bytes, in any pieces.
  void Add(const void* data, size_t size);
  // The digest of everything added; the object is spent afterwards.
  Sha256Digest Finish();

private:
  void Compress(const unsigned char* block);

  uint32_t FState[8];
  unsigned char FBlock[64];
  size_t FFilled = 0;
  uint64_t FLength = 0;  // bytes added
};

Sha256Digest Sha256(const void* data, size_t size);
