// Diffs: what the packer makes of a rebuilt program decodes to exactly that
// program against exactly its old file, in chunks and with flat memory, and
// the installer's decoder refuses every way the stored bytes could lie about
// their shape. (What they say of the content, such as a flipped difference,
// only the new file's digest can tell, and the installer checks it.)
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <string>
#include <vector>

#include "package/PackageFormat.h"
#include "package/payload/DiffDecoder.h"
#include "tests/unit/support/ShiftedCode.h"
#include "tools/pack/payload/DiffEncoder.h"

namespace {

using package::EPayloadDamaged;

using testcode::ShiftedCode;

std::string Apply(const std::string& diff, const std::string& old, uint64_t finalSize,
                  std::vector<uint64_t>* progress = nullptr) {
  std::string out(static_cast<size_t>(std::min<uint64_t>(finalSize, 16u << 20)), '\0');
  package::DecodeDiff(diff.data(), diff.size(), old.data(), old.size(), reinterpret_cast<unsigned char*>(out.data()),
                      finalSize, [&](uint64_t written) { if (progress) progress->push_back(written); });
  return out;
}

TEST(Diff, RoundTripsWhateverTheTwoFilesAre) {
  const std::string code = ShiftedCode(20000, 0);
  std::string edited = code;
  edited.replace(5000, 300, std::string(700, 'x'));
  const struct {
    const char* name;
    std::string old, now;
  } cases[] = {
      {"code moved and every call target shifted", code, ShiftedCode(20000, 64)},
      {"bytes replaced by more bytes", code, edited},
      {"the same file", code, code},
      {"no old file at all", "", code},
      {"a new file of one byte", code, "y"},
      {"the new file is the old one's tail", code, code.substr(100000)},
  };
  for (const auto& c : cases) {
    const std::string diff = pack::MakeDiff(c.old, c.now, 3);
    EXPECT_NO_THROW(package::CheckDiff(diff.data(), diff.size(), c.now.size())) << c.name;
    EXPECT_EQ(Apply(diff, c.old, c.now.size()), c.now) << c.name;
  }
  // Shifted code is where a diff pays: its differences are one value repeated.
  const std::string shifted = ShiftedCode(20000, 64);
  EXPECT_LT(pack::MakeDiff(code, shifted, 19).size(), shifted.size() / 50);
}

// A file larger than a chunk goes in several, each decoded alone, and the
// caller hears of each.
TEST(Diff, LargeFilesGoInChunksOfBoundedSize) {
  const std::string old = ShiftedCode((5u << 20) / 21, 0, 2);
  const std::string now = ShiftedCode((5u << 20) / 21, 16, 2) + ShiftedCode(1000, 0, 3);
  const std::string diff = pack::MakeDiff(old, now, 1);
  std::vector<uint64_t> progress;
  EXPECT_EQ(Apply(diff, old, now.size(), &progress), now);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back(), now.size());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i] - progress[i - 1], package::kDiffChunkBytes);
}

std::string Fault(const std::string& diff, const std::string& old, uint64_t finalSize) {
  try {
    Apply(diff, old, finalSize);
    return "";
  } catch (const EPayloadDamaged& e) {
    return e.Message();
  }
}

void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (size_t k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
}

TEST(Diff, RefusesStoredBytesThatLie) {
  const std::string old = ShiftedCode(3000, 0);
  const std::string now = ShiftedCode(3000, 8);
  const std::string good = pack::MakeDiff(old, now, 3);
  ASSERT_EQ(Fault(good, old, now.size()), "");
  std::string longer = good;
  PutLe32(longer, 0, 0x7fffffff);
  const struct {
    const char* name;
    std::string diff, old;
    uint64_t finalSize;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 5), old, now.size()},
      {"a chunk header cut short", good.substr(0, 7), old, now.size()},
      {"a stream longer than the bytes", longer, old, now.size()},
      {"another size recorded", good, old, now.size() + 1},
      {"a smaller size recorded", good, old, now.size() - 1},
      {"a chunk after the last", good + good, old, now.size()},
      {"garbage after it", good + "x", old, now.size()},
      {"an old file too short for its steps", good, old.substr(0, 10), now.size()},
      {"a file above the delta limit", good, old, package::kMaxDeltaFileBytes + 1},
  };
  for (const auto& c : cases) EXPECT_NE(Fault(c.diff, c.old, c.finalSize), "") << c.name;
}

// A stream as the packer frames it.
std::string Framed(const std::string& bytes) {
  if (bytes.empty()) return {};
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 1));
  return out;
}

// One chunk made by hand, as an attacker would make it.
std::string Chunk(const std::string& control, const std::string& diff, const std::string& fresh) {
  const std::string frames[] = {Framed(control), Framed(diff), Framed(fresh)};
  std::string out(12, '\0');
  for (size_t i = 0; i < 3; ++i) PutLe32(out, 4 * i, static_cast<uint32_t>(frames[i].size()));
  return out + frames[0] + frames[1] + frames[2];
}

TEST(Diff, RefusesStepsOutsideTheOldFileOrTheirStreams) {
  const std::string old = "0123456789";
  ASSERT_EQ(Apply(Chunk({2, 1, 2}, {0, 1}, "x"), old, 3), "02x") << "the fixture's own steps";
  const struct {
    const char* name;
    std::string diff;
    uint64_t finalSize;
  } cases[] = {
      {"adding past the old file's end", Chunk({11, 0, 0}, std::string(11, '\0'), ""), 11},
      {"seeking before its start", Chunk({1, 0, 3, 1, 0, 0}, std::string(2, '\0'), ""), 2},
      {"seeking past its end", Chunk({1, 0, 20, 1, 0, 0}, std::string(2, '\0'), ""), 2},
      {"differences left unused", Chunk({1, 0, 0}, std::string(2, '\0'), ""), 2},
      {"new bytes left unused", Chunk({0, 1, 0}, "", "xy"), 2},
      {"more new bytes copied than there are", Chunk({0, 3, 0}, "", "xy"), 2},
      {"a number of more than 64 bits", Chunk(std::string(11, '\x80') + '\x01', "", "x"), 1},
      {"a step cut short", Chunk({0, 1}, "", "x"), 1},
      {"a chunk without steps", Chunk("", "", "x"), 1},
  };
  for (const auto& c : cases) EXPECT_NE(Fault(c.diff, old, c.finalSize), "") << c.name;
}

}  // namespace
