// SHA-256 (FIPS 180-4), in portable code.
//
// A CRC tells damage from chance; a digest tells bytes apart from bytes
// someone made on purpose: nobody can match it with other bytes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Sha256Digest = std::array<uint8_t, 32>;

class TSha256 {
public:
  TSha256();
  // Continues the digest over more bytes, in any pieces.
  void Add(const void* data, size_t size);
  Sha256Digest Finish();

private:
  void Block(const uint8_t* p);
  std::array<uint32_t, 8> FState;
  std::array<uint8_t, 64> FBuffer{};
  size_t FBuffered = 0;
  uint64_t FLength = 0;
};

Sha256Digest Sha256(const void* data, size_t size);

// Compares in a time that does not tell where two digests first differ.
bool SameDigest(const Sha256Digest& a, const Sha256Digest& b);

std::string DigestHex(const Sha256Digest& d);
// false unless text is exactly 64 lower-case hex digits.
bool ParseDigestHex(const std::string& text, Sha256Digest& d);
