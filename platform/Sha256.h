// SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104), in portable code.
//
// A CRC tells damage from chance; these tell bytes apart from bytes someone
// made on purpose: a digest that nobody can match with other bytes, and a
// seal that only the holder of its key can make.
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

// The seal of message under key (any length).
Sha256Digest HmacSha256(const std::string& key, const void* message, size_t size);

// Compares in a time that does not tell where two seals first differ.
bool SameDigest(const Sha256Digest& a, const Sha256Digest& b);

std::string DigestHex(const Sha256Digest& d);
// false unless text is exactly 64 lower-case hex digits.
bool ParseDigestHex(const std::string& text, Sha256Digest& d);
