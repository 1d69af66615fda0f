// The installer's decoder of compressed payloads and deltas: round trips in
// pieces, and refusals of everything the stored bytes could claim falsely
// (sizes, windows, extra frames) or lose (truncation, flipped bits).
#include <gtest/gtest.h>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "package/PackageFormat.h"
#include "package/payload/PayloadDecoder.h"

namespace {

using package::EPayloadDamaged;

// Text-like bytes that compress, with some noise so that they are not trivial.
std::string Sample(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = random() % 8 == 0 ? static_cast<char>(random()) : "pelkor  "[i % 8];
  return s;
}

struct FrameSettings {
  int windowLog = 20;
  bool contentSize = true;
  bool checksum = true;
  const std::string* prefix = nullptr;
};

std::string Frame(const std::string& bytes, const FrameSettings& s = {}) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, s.windowLog);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, s.contentSize ? 1 : 0);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, s.checksum ? 1 : 0);
  if (s.prefix) ZSTD_CCtx_refPrefix(c, s.prefix->data(), s.prefix->size());
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  // Streamed without a pledged size: the header then names none unless the
  // whole input is known to the first call, as it is here.
  const size_t left = ZSTD_compressStream2(c, &o, &in, ZSTD_e_end);
  ZSTD_freeCCtx(c);
  EXPECT_EQ(left, 0u);
  out.resize(o.pos);
  return out;
}

std::string Streamed(const std::string& stored, uint64_t finalSize, size_t* pieces = nullptr) {
  package::TPayloadStream stream(stored.data(), stored.size(), finalSize);
  std::string out;
  const unsigned char* data;
  size_t size;
  while (stream.Next(data, size)) {
    out.append(reinterpret_cast<const char*>(data), size);
    if (pieces) ++*pieces;
  }
  EXPECT_FALSE(stream.Next(data, size));  // and stays at its end
  EXPECT_EQ(stream.Produced(), out.size());
  return out;
}

TEST(PayloadStream, YieldsTheFileInPiecesOfItsOwnBuffer) {
  for (size_t size : {size_t{1}, size_t{1000}, size_t{3u << 20}}) {
    const std::string bytes = Sample(size, 1);
    size_t pieces = 0;
    EXPECT_EQ(Streamed(Frame(bytes), size, &pieces), bytes) << size;
    EXPECT_EQ(pieces, (size + (256u << 10) - 1) / (256u << 10)) << size;
  }
  const std::string bytes = Sample(5000, 2);
  EXPECT_EQ(Streamed(Frame(bytes, {20, false, false}), bytes.size()), bytes) << "a header without size or checksum";
  EXPECT_EQ(Streamed(Frame(""), 0), "");
}

// The installer stages a payload of any size within a few MiB of its own.
TEST(PayloadStream, HoldsTheWindowAndOnePieceWhateverTheSize) {
  const std::string bytes = Sample(24u << 20, 11);
  const std::string stored = Frame(bytes, {package::kMaxFrameWindowLog});
  package::TPayloadStream stream(stored.data(), stored.size(), bytes.size());
  const unsigned char* data;
  size_t size, most = 0;
  while (stream.Next(data, size)) most = std::max(most, stream.MemoryUse());
  EXPECT_EQ(stream.Produced(), bytes.size());
  EXPECT_GT(most, 8u << 20);   // the window is held...
  EXPECT_LT(most, 9u << 20);   // ...and little besides
}

// What the stream does with a stored payload; empty when it decodes.
std::string StreamFault(const std::string& stored, uint64_t finalSize) {
  try {
    Streamed(stored, finalSize);
    return "";
  } catch (const EPayloadDamaged& e) {
    return e.Message();
  }
}

TEST(PayloadStream, RefusesWhatIsNotTheRecordedFile) {
  const std::string bytes = Sample(600000, 3);
  const std::string good = Frame(bytes);
  const std::string unsized = Frame(bytes, {20, false, true});
  std::string flipped = good;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
  std::string badSum = good;
  badSum.back() = static_cast<char>(badSum.back() ^ 1);
  const char skippable[] = "\x50\x2a\x4d\x18\x04\x00\x00\x00" "abcd";
  const struct {
    const char* name;
    std::string stored;
    uint64_t finalSize;
  } cases[] = {
      {"no bytes", "", 0},
      {"not a frame", "pelkor pelkor", 13},
      {"truncated in the header", good.substr(0, 3), bytes.size()},
      {"truncated in the middle", good.substr(0, good.size() / 2), bytes.size()},
      {"truncated by its checksum", good.substr(0, good.size() - 4), bytes.size()},
      {"a flipped bit", flipped, bytes.size()},
      {"a wrong checksum", badSum, bytes.size()},
      {"a header naming another size", good, bytes.size() - 1},
      {"shorter than recorded", unsized, bytes.size() + 1},
      {"longer than recorded", unsized, bytes.size() - 1},
      {"a second frame after it", good + Frame("x"), bytes.size()},
      {"garbage after it", good + "x", bytes.size()},
      {"a skippable frame", std::string(skippable, sizeof skippable - 1), 0},
      {"a window above 8 MiB", Frame(Sample(9u << 20, 4), {24}), 9u << 20},
  };
  for (const auto& c : cases) EXPECT_NE(StreamFault(c.stored, c.finalSize), "") << c.name;
}

std::string Delta(const std::string& old, const std::string& now, int windowLog = 24) {
  FrameSettings s;
  s.windowLog = windowLog;
  s.prefix = &old;
  return Frame(now, s);
}

std::string Decoded(const std::string& stored, const std::string& old, uint64_t finalSize,
                    std::vector<uint64_t>* progress = nullptr) {
  // No more than the test's files: a size beyond them must be refused before
  // a byte is written.
  std::string out(static_cast<size_t>(std::min<uint64_t>(finalSize, 8u << 20)), '\0');
  package::DecodeDelta(stored.data(), stored.size(), old.data(), old.size(),
                       reinterpret_cast<unsigned char*>(out.data()), finalSize,
                       [&](uint64_t written) { if (progress) progress->push_back(written); });
  return out;
}

TEST(DecodeDelta, WritesTheNewFileIntoTheCallersBuffer) {
  const std::string old = Sample(3u << 20, 5);
  std::string now = old;
  now.replace(1000, 5000, Sample(5000, 6));
  now += Sample(2u << 20, 7);
  const std::string delta = Delta(old, now);
  ASSERT_LT(delta.size(), 3u << 20);  // it did reach into the old file
  std::vector<uint64_t> progress;
  EXPECT_EQ(Decoded(delta, old, now.size(), &progress), now);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), now.size());
  EXPECT_EQ(Decoded(Delta(old, ""), old, 0), "");
}

std::string DeltaFault(const std::string& stored, const std::string& old, uint64_t finalSize) {
  try {
    Decoded(stored, old, finalSize);
    return "";
  } catch (const EPayloadDamaged& e) {
    return e.Message();
  }
}

TEST(DecodeDelta, RefusesDamageAndSizesItWasNotMadeFor) {
  const std::string old = Sample(200000, 8);
  const std::string now = old.substr(1000) + Sample(3000, 9);
  const std::string good = Delta(old, now);
  std::string flipped = good;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x04);
  FrameSettings unsized;
  unsized.contentSize = false;
  unsized.prefix = &old;
  const struct {
    const char* name;
    std::string stored;
    std::string old;
    uint64_t finalSize;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 10), old, now.size()},
      {"a flipped bit", flipped, old, now.size()},
      {"a header naming another size", good, old, now.size() + 1},
      {"a header naming no size", Frame(now, unsized), old, now.size()},
      {"garbage after it", good + "x", old, now.size()},
      {"another old file", good, Sample(200000, 10), now.size()},
      {"a file above the delta limit", good, old, package::kMaxDeltaFileBytes + 1},
  };
  for (const auto& c : cases) EXPECT_NE(DeltaFault(c.stored, c.old, c.finalSize), "") << c.name;
}

}  // namespace
