// CRC-32: the published check values, and the same sum whichever path takes
// the bytes (folding or the table), wherever they start and however they are cut.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/Crc32.h"

namespace {

// One bit at a time, straight from the polynomial: shares nothing with either path.
uint32_t BitwiseCrc32(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (char byte : bytes) {
    c ^= static_cast<unsigned char>(byte);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

TEST(Crc32, KnownValues) {
  const struct {
    std::string bytes;
    uint32_t crc;
  } known[] = {
      {"", 0},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
      {std::string(32, '\xFF'), 0xFF6CAB0Bu},
  };
  for (const auto& k : known) {
    EXPECT_EQ(Crc32(0, k.bytes.data(), k.bytes.size()), k.crc) << k.bytes.size();
    EXPECT_EQ(Crc32ByTable(0, k.bytes.data(), k.bytes.size()), k.crc) << k.bytes.size();
  }
}

// Every length around the folding path's edges (64 bytes, multiples of 16),
// from every offset within 16 bytes, and a long run.
TEST(Crc32, BothPathsAgreeWithTheBitwiseSum) {
  const std::string noise = Noise(4096 + 16, 1);
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t size = 0; size <= 300; ++size) {
      const std::string bytes = noise.substr(offset, size);
      const uint32_t expected = BitwiseCrc32(bytes);
      ASSERT_EQ(Crc32(0, noise.data() + offset, size), expected) << offset << " " << size;
      ASSERT_EQ(Crc32ByTable(0, noise.data() + offset, size), expected) << offset << " " << size;
    }
  const std::string big = Noise((1u << 20) + 13, 2);
  EXPECT_EQ(Crc32(0, big.data(), big.size()), BitwiseCrc32(big));
}

TEST(Crc32, ContinuesAcrossPiecesOfAnySize) {
  const std::string bytes = Noise(300000, 3);
  const uint32_t whole = Crc32(0, bytes.data(), bytes.size());
  std::mt19937 random(4);
  for (int round = 0; round < 20; ++round) {
    uint32_t crc = 0;
    for (size_t at = 0; at < bytes.size();) {
      const size_t piece = std::min<size_t>(bytes.size() - at, random() % (round < 10 ? 100 : 70000));
      crc = Crc32(crc, bytes.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(crc, whole) << round;
  }
}

}  // namespace
