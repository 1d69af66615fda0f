// pelkorpack --list and --verify on installers it built: what the sample
// package lists, and each kind of damage --verify must name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/Sha256.h"
#include "tools/pack/cli/Packer.h"
#include "tools/pack/pe/ResourceReader.h"
#include "tools/pack/tests/TestImage.h"

using namespace pack;
using namespace packtest;

namespace {

// Turns a u8 literal into a std::string; the cast is needed because from C++20 a u8 literal is a
// char8_t array, which std::string cannot take directly.
#define UTF8(text) std::string(reinterpret_cast<const char*>(u8##text))

// Reads the whole file as raw bytes, so CR LF pairs and any NUL bytes come back unchanged.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes lowercase hex, high nibble first, two characters per byte, so a SHA-256 digest gives the
// 64 characters the listing shows.
std::string Hex(const Sha256Digest& d) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // For example, byte 0xc5 gives digits[12] then digits[5], which is "c5".
  for (unsigned char byte : d) text += {digits[byte >> 4], digits[byte & 15]};
  return text;
}

class InspectTest : public testing::Test {
protected:
  // The stub has a code section and an empty ".rsrc" at index 1, named by resourceIndex. That
  // section already holds one icon entry (type 14, name "MAINICON", language 0x411), so each
  // packed installer is written over a stub that already has resources.
  void SetUp() override {
    StubShape shape;
    shape.sections = {{".text", Pattern(3000, 1), kCode}, {".rsrc", "", kData}};
    shape.resourceIndex = 1;
    shape.resources[ResourceKey::Id(14)][ResourceKey::Name("MAINICON")][ResourceKey::Id(0x411)] =
        ResourceData::Bytes(Pattern(20, 3));
    dir.Write("stub.exe", BuildImage(shape));
  }

  // Each call replaces output (stdout) and messages (stderr) with this run's text only, and
  // returns the packer's exit code.
  int Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunPacker(args, out, err);
    output = out.str();
    messages = err.str();
    return code;
  }

  // Packs a package folder into the test's stub.
  void Pack(const std::string& package, const std::string& exe, bool sums = true) {
    // Checksums are recorded unless sums is false. Because ASSERT_EQ inside a helper returns only
    // from the helper, a failed pack still lets the calling test go on to its next check.
    std::vector<std::string> args = {"--stub", dir.Path("stub.exe"), "-o", dir.Path(exe), package};
    if (!sums) args.insert(args.begin(), "--no-checksums");
    ASSERT_EQ(Run(args), 0) << messages;
  }

  TempDir dir;
  std::string output, messages;
};

// The expected listing begins with ": x86_64 installer" because the tool starts its output with
// the installer's path, which is prepended before the comparison.
TEST_F(InspectTest, ListsTheSamplePackage) {
  // PELKOR_SOURCE_DIR is the source tree's root, given to the build, so the sample package is read
  // where it sits in the tree.
  const std::string sample = std::string(PELKOR_SOURCE_DIR) + "/resources/sample";
  Pack(sample, "sample.exe");
  ASSERT_EQ(Run({"--list", dir.Path("sample.exe")}), 0) << messages;
  const std::string listing = UTF8(
      ": x86_64 installer\n"
      "caption: サンプル製品 修正プログラム ver 1.1\n"
      "game title: サンプル製品\n"
      "patch type: 1\n"
      "link path: サンプル\\サンプル製品.lnk\n"
      "payload checksums: recorded, with how each payload is stored\n"
      "output entries: 1\n"
      "  0  RESOURCE_FILE0  raw  52 of 52 bytes  CRC-32 c5690c7e  update.dat\n"
      "       SHA-256 SHA\n"
      "script:\n"
      "*PatchType\n\t1\n\n"
      "*LinkPath\n\tサンプル\\サンプル製品.lnk\n\n"
      "*Caption\n\tサンプル製品 修正プログラム ver 1.1\n\n"
      "*GameTitle\n\tサンプル製品\n\n"
      "*Version\n1.1\n\n"
      "%OutFiles\n\tupdate.dat\n%%\n");
  const std::string update = ReadFile(sample + "/files/update.dat");
  std::string withDigest = listing;
  // Replaces only the three letters of the "SHA" placeholder, keeping its newline, with the hex
  // SHA-256 of the sample's update.dat.
  withDigest.replace(withDigest.find("SHA\n"), 3, Hex(Sha256(update.data(), update.size())));
  EXPECT_EQ(output, dir.Path("sample.exe") + withDigest);
  EXPECT_EQ(messages, "");

  // Without a record the same sums are computed from the payloads.
  Pack(sample, "unrecorded.exe", false);
  ASSERT_EQ(Run({"--list", dir.Path("unrecorded.exe")}), 0) << messages;
  std::string unrecorded = listing;
  // The 42 counted characters include the newline, so the replacement text carries its own
  // newline.
  unrecorded.replace(unrecorded.find("recorded, with how each payload is stored\n"), 42, "none recorded (CRC-32 computed here)\n");
  // The 19 characters are "raw  52 of 52 bytes". With no record, neither the storage method nor
  // the stored size is known, so only the plain size is listed.
  unrecorded.replace(unrecorded.find("raw  52 of 52 bytes"), 19, "52 bytes");
  // Removes the whole SHA-256 line, newline included (19 characters), because a SHA-256 comes only
  // from the record and is not computed here.
  unrecorded.erase(unrecorded.find("       SHA-256 SHA\n"), 19);
  EXPECT_EQ(output, dir.Path("unrecorded.exe") + unrecorded);
}

// The file offset of a resource's bytes, read with the packer's own reader.
uint64_t OffsetOf(const std::string& file, const char* type, const char* name, uint32_t* size = nullptr) {
  // at() throws std::out_of_range when the type or name is absent, and the first language entry is
  // the one used. The size out-parameter is filled only when it is given.
  const MemorySource source(file.data(), file.size(), "installer");
  const ResourceTree tree = ReadResources(ReadPeImage(source), source);
  const ResourceData& d = tree.at(ResourceKey::Name(type)).at(ResourceKey::Name(name)).begin()->second;
  if (size) *size = d.size;
  return d.offset;
}

// Makes the header's checksum fit the file again, as a careful forger would.
void FixPeChecksum(std::string& file) {
  const MemorySource source(file.data(), file.size(), "installer");
  // Must be the last change to the bytes, because any edit after it makes the checksum wrong
  // again.
  const uint32_t at = ReadPeImage(source).CheckSumOffset();
  const uint32_t sum = ReferenceChecksum(file, at);
  Put32(reinterpret_cast<unsigned char*>(file.data()) + at, sum);
}

TEST_F(InspectTest, VerifyNamesEveryKindOfDamage) {
  // The blank line between the two entries takes payload number 1, so b.bin becomes payload 2
  // ("RESOURCE_FILE2"), as the expected messages show.
  dir.Write("pkg/script.txt", "*PatchType\r\n\t1\r\n*LinkPath\r\n\tx\\y.lnk\r\n%OutFiles\r\n\ta.bin\r\n\r\n\tb.bin\r\n%%\r\n");
  dir.Write("pkg/files/a.bin", Pattern(5000, 4));
  // b.bin is a little over 1 MiB, so the byte flipped 700000 bytes into it lies well inside its
  // stored bytes.
  dir.Write("pkg/files/b.bin", Pattern((1u << 20) + 100, 5));
  std::filesystem::copy_file(PELKOR_SOURCE_DIR "/resources/sample/background.bmp", dir.Path("pkg/background.bmp"));
  Pack(dir.Path("pkg"), "intact.exe");
  Pack(dir.Path("pkg"), "unrecorded.exe", false);
  const std::string intact = dir.Read("intact.exe");

  const std::string payload2 = "payload 2 (RESOURCE_FILE2, \"b.bin\") is damaged: CRC-32 ";
  const std::string peSum = "error: the PE checksum is ";
  // exit is the expected code; every says text must appear, and no saysNot text may appear, in
  // stdout and stderr joined together.
  const struct {
    const char* name;
    std::function<std::string()> file;
    int exit;
    std::vector<std::string> says, saysNot;
  } cases[] = {
      {"intact", [&] { return intact; }, 0, {": intact: 2 payloads match their recorded sizes and CRC-32s"}, {"error"}},
      {"a byte of payload 2 flipped",
       [&] {
         std::string f = intact;
         // The PE checksum is left stale, so both the payload's CRC-32 and the PE checksum must be
         // reported, and payload 0 must not be blamed.
         f[OffsetOf(f, "BIN", "RESOURCE_FILE2") + 700000] ^= 0x04;
         return f;
       },
       1, {payload2, peSum}, {"RESOURCE_FILE0"}},
      {"a byte of payload 2 flipped, the PE checksum made to fit",
       [&] {
         std::string f = intact;
         // Flips the payload's first byte and then fixes the header checksum, so only the recorded
         // CRC-32 can expose the change.
         f[OffsetOf(f, "BIN", "RESOURCE_FILE2")] ^= 0x40;
         FixPeChecksum(f);
         return f;
       },
       1, {payload2}, {peSum}},
      {"the PE checksum alone wrong",
       [&] {
         std::string f = intact;
         // Fixes the checksum first so the single bit flipped next, in the checksum field itself,
         // is the only fault in the file.
         FixPeChecksum(f);
         const MemorySource source(f.data(), f.size(), "installer");
         f[ReadPeImage(source).CheckSumOffset()] ^= 1;
         return f;
       },
       1, {peSum}, {"payload"}},
      {"no record", [&] { return dir.Read("unrecorded.exe"); }, 1, {"no payload checksums recorded"}, {peSum}},
      {"a malformed record",
       [&] {
         std::string f = intact;
         uint32_t size = 0;
         const uint64_t at = OffsetOf(f, "BIN", "RESOURCE_SUMS", &size);
         // Damages the last byte of the checksum record while the header checksum is kept correct,
         // so the record is reported as malformed rather than the file as tampered.
         f[at + size - 1] ^= 1;
         FixPeChecksum(f);
         return f;
       },
       1, {"the payload checksums (\"RESOURCE_SUMS\") are malformed"}, {peSum}},
      {"a program without a package", [&] { return dir.Read("stub.exe"); }, 1, {"carries no package"}, {}},
      {"cut short", [&] { return intact.substr(0, intact.size() - 5000); }, 1,
       {"error: not an installer that can be read: truncated"}, {}},
  };
  // Every case overwrites the same case.exe. SCOPED_TRACE adds the case name to each failure
  // inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("case.exe", c.file());
    EXPECT_EQ(Run({"--verify", dir.Path("case.exe")}), c.exit);
    const std::string all = output + messages;
    for (const std::string& s : c.says) EXPECT_NE(all.find(s), std::string::npos) << s << "\n" << all;
    for (const std::string& s : c.saysNot) EXPECT_EQ(all.find(s), std::string::npos) << s << "\n" << all;
    // On any failure, stderr must also name the file checked, ahead of "error: ".
    if (c.exit != 0) {
      EXPECT_NE(messages.find(dir.Path("case.exe") + ": error: "), std::string::npos) << messages;
    }
  }
}

// A misused command line exits with 2, and stderr must begin with the tool's error prefix;
// rfind(prefix, 0) equals 0 only when the text starts with it.
TEST(InspectOptions, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--list"},
      {"--verify", "a.exe", "b.exe"},
      {"--list", "--verify", "a.exe"},
      {"--list", "-o", "x.exe", "a.exe"},
      {"--verify", "--stub", "s.exe", "a.exe"},
      {"--verify", "--no-checksums", "a.exe"},
  };
  for (const auto& args : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunPacker(args, out, err), 2) << testing::PrintToString(args);
    EXPECT_EQ(err.str().rfind("pelkorpack: error: ", 0), 0u) << err.str();
  }
  std::ostringstream out, err;
  // A file that cannot be opened also exits with 2, not with 1 as a damaged installer does, and
  // the message names that file.
  EXPECT_EQ(RunPacker({"--verify", "/nonexistent/a.exe"}, out, err), 2);
  EXPECT_NE(err.str().find("a.exe: error: cannot open"), std::string::npos) << err.str();
}

}  // namespace
