// SHA-256: the published test vectors, lengths on each side of the padding
// boundaries, and the same digest however the bytes are cut into pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "platform/Sha256.h"

namespace {

std::string Hex(const Sha256Digest& d) {
  std::string text;
  char two[3];
  for (unsigned char byte : d) {
    std::snprintf(two, sizeof two, "%02x", byte);
    text += two;
  }
  return text;
}

TEST(Sha256, KnownValues) {
  const struct {
    std::string bytes;
    const char* digest;
  } known[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // The length field fits behind 55 bytes in one block, not behind 56.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& k : known) EXPECT_EQ(Hex(Sha256(k.bytes.data(), k.bytes.size())), k.digest) << k.bytes.size();
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::mt19937 random(7);
  std::string bytes(5000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const Sha256Digest whole = Sha256(bytes.data(), bytes.size());
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
    TSha256 sha;
    for (size_t at = 0; at < bytes.size(); at += piece)
      sha.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(sha.Finish(), whole) << piece;
  }
}

}  // namespace
