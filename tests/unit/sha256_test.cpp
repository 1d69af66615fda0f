// The digest against published test vectors (FIPS 180-4's examples), across
// the block boundaries where padding goes wrong.
#include <gtest/gtest.h>

#include <string>

#include "platform/Sha256.h"

namespace {

// Digests the whole string in one call and formats the result as hex.
std::string Hex(const std::string& bytes) { return DigestHex(Sha256(bytes.data(), bytes.size())); }

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string bytes(300, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  // Cuts on either side of 56 and 120 test where the 8-byte length no longer fits after the data
  // in a 64-byte block. Cuts at 63, 64 and 65 test an exact block edge.
  for (size_t cut : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 200u}) {
    TSha256 h;
    h.Add(bytes.data(), cut);
    h.Add(bytes.data() + cut, bytes.size() - cut);
    EXPECT_TRUE(SameDigest(h.Finish(), Sha256(bytes.data(), bytes.size()))) << cut;
  }
}

TEST(Sha256, HexRoundTripAndRefusals) {
  const Sha256Digest d = Sha256("x", 1);
  Sha256Digest back;
  ASSERT_TRUE(ParseDigestHex(DigestHex(d), back));
  EXPECT_TRUE(SameDigest(back, d));
  // Inputs one short or one long are refused. Uppercase 'A' is refused, so only lowercase hex is
  // accepted. 'g' is refused as not hex.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'), std::string(64, 'g')})
    EXPECT_FALSE(ParseDigestHex(bad, back)) << bad;
}

}  // namespace
