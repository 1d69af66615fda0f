// How the packer stores payloads: compressed, raw and as deltas against an
// old folder, each read back the way the installer will, through --list and
// --verify; the old folders it refuses; and packages made from two folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "package/PackageFormat.h"
#include "package/payload/PayloadDecoder.h"
#include "package/payload/PayloadStorage.h"
#include "platform/Crc32.h"
#include "platform/Sha256.h"
#include "package/Ttinycnf.h"
#include "package/UpdateScript.h"
#include "platform/Classes.h"
#include "tests/unit/support/ShiftedCode.h"
#include "tools/pack/package/Diagnostics.h"
#include "tools/pack/cli/Packer.h"
#include "tools/pack/payload/PayloadEncoder.h"
#include "tools/pack/payload/PayloadEncoding.h"
#include "tools/pack/pe/ResourceReader.h"
#include "tools/pack/package/ScriptEncoding.h"
#include "tools/pack/tests/TestImage.h"

using namespace pack;
using namespace packtest;
using package::Method;

namespace {

// Builds a std::string from a u8 literal; the cast is needed where u8 literals are char8_t arrays,
// which std::string does not take directly. The Japanese folder and file names below go through it
// so their bytes stay UTF-8.
#define UTF8(text) std::string(reinterpret_cast<const char*>(u8##text))

// Text-like bytes: they compress, but not to nothing.
std::string Text(size_t size, unsigned seed) {
  // Eight pieces, so random() % 8 picks each with the same odds; their repeats are what lets zstd
  // shrink the result.
  static const char* const words[] = {"pelkor ", "patch ", "data ", "file ", "version ", "\r\n", "1.1 ", "table "};
  // A fixed seed makes the output depend only on (size, seed): Text(50000, 1) called twice gives
  // the same bytes, which the tests rely on for files meant to stay unchanged between versions.
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < size) s += words[random() % 8];
  // The loop overshoots by up to one piece; cutting back gives exactly size bytes, so size checks
  // against the record can use the requested size, e.g. 100000 for the text file.
  s.resize(size);
  return s;
}

// Lowercase hex of a digest, high nibble first and two characters per byte, as --list prints the
// old file's SHA-256.
std::string Hex(const Sha256Digest& d) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : d) text += {digits[byte >> 4], digits[byte & 15]};
  return text;
}

// A minimal 1x1, 24-bit BMP: a 14-byte file header and a 40-byte info header make the 54 bytes
// before the pixels.
std::string Bitmap() {
  std::string bmp(54, '\0');
  auto at = [&bmp](size_t o) { return reinterpret_cast<unsigned char*>(bmp.data()) + o; };
  bmp[0] = 'B', bmp[1] = 'M';
  // File size: the 54 header bytes plus one row, whose 3 pixel bytes are padded to 4 as BMP rows
  // are.
  Put32(at(2), 54 + 4);
  // Pixel data starts right after the headers.
  Put32(at(10), 54);
  Put32(at(14), 40);
  // Width 1, then height 1 in the next field.
  Put32(at(18), 1);
  Put32(at(22), 1);
  // One plane and 24 bits per pixel.
  Put16(at(26), 1);
  Put16(at(28), 24);
  // The four zero bytes are the padded pixel row, giving the 58 bytes the header states.
  return bmp + std::string(4, '\0');
}

// Keys every package script here needs before its file list; each key is followed by its value on
// a tab-indented line, all with CRLF endings. Tests append a %OutFiles section to it.
const std::string kHead = "*PatchType\r\n\t1\r\n*LinkPath\r\n\tx\\y.lnk\r\n*Caption\r\n\tc\r\n*GameTitle\r\n\tg\r\n";

// Fixture for runs of the packer on files in a temporary folder: SetUp writes the stub the
// installer is built from, Pack and Run call the packer and keep what it printed, and Resource and
// Record read back the installer it wrote.
class StorageTest : public testing::Test {
protected:
  void SetUp() override {
    // The stub has code and an empty .rsrc section; resourceIndex 1 names the second section,
    // .rsrc, as the resource section.
    StubShape shape;
    shape.sections = {{".text", Pattern(3000, 1), kCode}, {".rsrc", "", kData}};
    shape.resourceIndex = 1;
    dir.Write("stub.exe", BuildImage(shape));
    // out starts empty, so tests can later check that it holds just the installer, or nothing at
    // all when the packer refuses.
    std::filesystem::create_directories(dir.Path("out"));
  }

  // Each call replaces output (stdout) and messages (stderr), so a test reads them before its next
  // Run or Pack.
  int Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = RunPacker(args, out, err);
    output = out.str();
    messages = err.str();
    return code;
  }

  // The folder to pack goes last, after the stub, the output path and any extra options; package
  // names a folder under the temp dir, "pkg" unless given.
  int Pack(std::vector<std::string> extra, const std::string& package = "pkg") {
    std::vector<std::string> args = {"--stub", dir.Path("stub.exe"), "-o", dir.Path("out/pkg.exe")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.Path(package));
    return Run(args);
  }

  // Re-reads out/pkg.exe from disk each time, so it always sees the last installer written.
  std::string Resource(const std::string& type, const std::string& name) const {
    const std::string file = dir.Read("out/pkg.exe");
    const MemorySource source(file.data(), file.size(), "installer");
    const ResourceTree tree = ReadResources(ReadPeImage(source), source);
    // Takes the first entry under the type and name, whatever its language key, and slices the
    // bytes out of the file by the offset and size the resource table gives.
    const ResourceData& d = tree.at(ResourceKey::Name(type)).at(ResourceKey::Name(name)).begin()->second;
    return file.substr(static_cast<size_t>(d.offset), d.size);
  }

  // The record of methods, sizes and checksums for every payload; if it does not decode, the test
  // fails but a partial or empty vector is still returned, so callers assert its size before
  // indexing.
  std::vector<package::PayloadStorage> Record() const {
    const std::string bytes = Resource(package::kSumsType, package::kSumsName);
    std::vector<package::PayloadStorage> record;
    EXPECT_TRUE(package::DecodePayloadStorage(bytes.data(), bytes.size(), record));
    return record;
  }

  // Owns the temporary folder that every path in these tests lies under.
  TempDir dir;
  std::string output, messages;
};

// The final bytes of payload n, decoded as the installer will decode them.
std::string Decode(const std::string& stored, const package::PayloadStorage& s, const std::string& old) {
  // Raw payloads are stored as the file itself.
  if (s.method == Method::Raw) return stored;
  std::string out;
  if (package::IsDelta(s.method)) {
    // A delta is decoded in one call into a buffer sized from the record; its result goes
    // unchecked here, so a bad decode shows up as a mismatch against the expected bytes.
    out.resize(s.finalSize);
    package::DecodeDelta(s.method, stored.data(), stored.size(), old.data(), old.size(),
                         reinterpret_cast<unsigned char*>(out.data()), s.finalSize);
    return out;
  }
  package::TPayloadStream stream(stored.data(), stored.size(), s.finalSize, s.method == Method::ZstdX86);
  const unsigned char* data;
  size_t size;
  while (stream.Next(data, size)) out.append(reinterpret_cast<const char*>(data), size);
  return out;
}

// Member initializers with fixed seeds make every Version hold the same four files, so the one
// WriteVersions returns can be compared with what was packed.
struct Version {
  std::string text = Text(100000, 1);      // compresses
  std::string noise = Pattern(5000, 2);    // does not
  std::string program = Text(150000, 3);   // changes a little from the old one
  std::string added = Text(20000, 4);      // has no old file
};

// A package of the four files, and an old folder with the old program and
// other files of the same names.
Version WriteVersions(const TempDir& dir) {
  Version v;
  // The blank line between noise.bin and bin\game.exe takes index 2 in the record, which the first
  // test expects present but not packed; game.exe is therefore payload 3 and added.dat payload 4.
  dir.Write("pkg/script.txt", kHead + "%OutFiles\r\n\ttext.txt\r\n\tnoise.bin\r\n\r\n\tbin\\game.exe\r\n\tadded.dat\r\n%%\r\n");
  dir.Write("pkg/background.bmp", Bitmap());
  // Kept before the edits below turn v.program into the new version.
  const std::string oldProgram = v.program;
  // Overwrites 3000 bytes at offset 1000 and then appends 5000, so the new program has 150000 +
  // 5000 = 155000 bytes, most of them shared with the old one.
  v.program.replace(1000, 3000, Text(3000, 5));
  v.program += Text(5000, 6);
  dir.Write("pkg/files/text.txt", v.text);
  dir.Write("pkg/files/noise.bin", v.noise);
  dir.Write("pkg/files/bin/game.exe", v.program);
  dir.Write("pkg/files/added.dat", v.added);
  // Only the program gets a close old file; added.dat has none at all.
  dir.Write("old/bin/game.exe", oldProgram);
  // Too unlike the new files for a delta to pay.
  dir.Write("old/noise.bin", Pattern(5000, 8));
  dir.Write("old/text.txt", Pattern(1000, 9));
  return v;
}

// Packs against the old folder and checks, per payload, the chosen method, the recorded size,
// CRC-32 and SHA-256, and that the stored bytes decode back to the file; --list and --verify must
// then report the same package.
TEST_F(StorageTest, EveryMethodRoundTripsThroughTheRecordListAndVerify) {
  const Version v = WriteVersions(dir);
  const std::string oldProgram = dir.Read("old/bin/game.exe");
  ASSERT_EQ(Pack({"--from", dir.Path("old")}), 0) << messages;
  const std::vector<package::PayloadStorage> record = Record();
  ASSERT_EQ(record.size(), 5u);
  // bytes refers into v, which outlives the loop; old is the file a delta decodes against and
  // stays empty for the others.
  const struct {
    int n;
    const std::string& bytes;
    Method method;
    std::string old;
  } expected[] = {{0, v.text, Method::Zstd, ""},
                  {1, v.noise, Method::Raw, ""},
                  {3, v.program, Method::ZstdDelta, oldProgram},
                  {4, v.added, Method::Zstd, ""}};
  for (const auto& e : expected) {
    const package::PayloadStorage& s = record[static_cast<size_t>(e.n)];
    EXPECT_EQ(s.method, e.method) << e.n;
    EXPECT_EQ(s.finalSize, e.bytes.size()) << e.n;
    EXPECT_EQ(s.finalCrc, Crc32(0, e.bytes.data(), e.bytes.size())) << e.n;
    EXPECT_EQ(s.finalDigest, Sha256(e.bytes.data(), e.bytes.size())) << e.n;
    const std::string stored = Resource("BIN", package::PayloadName(e.n));
    EXPECT_EQ(stored.size(), s.storedSize) << e.n;
    EXPECT_EQ(Decode(stored, s, e.old), e.bytes) << e.n;
  }
  // Payload 2 is the blank entry of the script, recorded with nothing stored.
  EXPECT_FALSE(record[2].Packed());
  // The repetitive text must shrink below a third: under 33333 of its 100000 bytes.
  EXPECT_LT(record[0].storedSize, v.text.size() / 3);
  EXPECT_LT(record[3].storedSize, record[4].storedSize) << "the delta is far smaller than the file compressed";
  // The record names the old file the delta needs by size and digest, so it can be checked before
  // patching.
  EXPECT_EQ(record[3].oldSize, oldProgram.size());
  EXPECT_EQ(record[3].oldDigest, Sha256(oldProgram.data(), oldProgram.size()));
  // text.txt and added.dat are zstd, noise.bin raw and game.exe the delta; the blank entry is not
  // counted.
  EXPECT_NE(output.find(": 1 raw, 2 zstd, 1 delta\n"), std::string::npos) << output;
  // The encoded payloads' temporary file is gone with the packer.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("out")), {}), 1);

  // Reads the installer alone; each payload line gives index, resource name, method, and stored
  // size of final size.
  ASSERT_EQ(Run({"--list", dir.Path("out/pkg.exe")}), 0) << messages;
  EXPECT_NE(output.find("  0  RESOURCE_FILE0  zstd  " + std::to_string(record[0].storedSize) + " of 100000 bytes"),
            std::string::npos) << output;
  EXPECT_NE(output.find("  1  RESOURCE_FILE1  raw  5000 of 5000 bytes"), std::string::npos) << output;
  EXPECT_NE(output.find("  3  RESOURCE_FILE3  delta  " + std::to_string(record[3].storedSize) + " of " +
                        std::to_string(v.program.size()) + " bytes"),
            std::string::npos) << output;
  EXPECT_NE(output.find("patches the old file of " + std::to_string(oldProgram.size()) + " bytes, SHA-256 " +
                        Hex(record[3].oldDigest)),
            std::string::npos) << output;

  // Without the old folder the two zstd payloads are decoded, the raw one is checked by its sums,
  // and the delta only as far as it can be without old/bin/game.exe.
  ASSERT_EQ(Run({"--verify", dir.Path("out/pkg.exe")}), 0) << messages;
  EXPECT_NE(output.find("intact: 4 payloads match their recorded sizes and CRC-32s and SHA-256s (2 decoded; 1 delta checked without the old files"),
            std::string::npos) << output;
}

// With the old folder, --verify decodes the deltas too, and only against the
// old files they were made for. A folder of another version leaves the
// installer intact: the errors name that folder's file, and the last line
// says the folder is not the version, never that the installer is damaged.
TEST_F(StorageTest, VerifyFromTheOldFolderDecodesDeltas) {
  const Version v = WriteVersions(dir);
  ASSERT_EQ(Pack({"--from", dir.Path("old")}), 0) << messages;
  ASSERT_EQ(Run({"--verify", "--from", dir.Path("old"), dir.Path("out/pkg.exe")}), 0) << messages;
  // With --from the delta is decoded too, so three of the four payloads are decoded.
  EXPECT_NE(output.find("(3 decoded, 1 delta against " + dir.Path("old") + ")"), std::string::npos) << output;

  // The same size as the old program, 150000 bytes, but other content, so only the digest tells
  // the two apart.
  dir.Write("other/bin/game.exe", Text(150000, 4));
  dir.Write("new/bin/game.exe", v.program);
  const std::string exe = dir.Path("out/pkg.exe");
  // The errors quote the old file's size, which the cases below build their expected text from.
  const std::string oldSize = std::to_string(dir.Read("old/bin/game.exe").size());
  const struct {
    const char* name;
    std::string from;
    std::string says, last;
  } cases[] = {
      {"another version", dir.Path("other"),
       dir.Path("other") + "/bin/game.exe: error: not the old file that payload 3 (RESOURCE_FILE3, \"bin\\game.exe\") "
                           "patches: that one has " + oldSize + " bytes and SHA-256 ",
       "pelkorpack: " + dir.Path("other") + " is not the version that " + exe +
           " patches: \"bin\\game.exe\" there is not the old file its delta was made against\n"},
      {"no old file", dir.Path("out"),
       dir.Path("out") + "/bin/game.exe: error: missing: payload 3 (RESOURCE_FILE3, \"bin\\game.exe\") patches the old file of " +
           oldSize + " bytes here",
       "pelkorpack: " + dir.Path("out") + " is not the version that " + exe + " patches"},
      {"the new version", dir.Path("new"),
       dir.Path("new") + "/bin/game.exe: error: already the new file that payload 3",
       "pelkorpack: " + dir.Path("new") + " is already the new version that " + exe + " installs"},
  };
  // Each case exits 1; the last "pelkorpack: " line must be the case's verdict, checked by both
  // rfind calls landing on the same place, and nothing may call the installer intact or report an
  // error against it.
  for (const auto& c : cases) {
    EXPECT_EQ(Run({"--verify", "--from", c.from, exe}), 1) << c.name;
    EXPECT_NE(messages.find(c.says), std::string::npos) << c.name << "\n" << messages;
    EXPECT_EQ(messages.rfind(c.last), messages.rfind("pelkorpack: ")) << c.name << "\n" << messages;
    EXPECT_EQ(messages.find("intact"), std::string::npos) << c.name << "\n" << messages;
    EXPECT_EQ(messages.find(exe + ": error"), std::string::npos) << c.name << "\n" << messages;
  }
}

// A rebuilt program, its calls all retargeted, travels as a diff, which the
// listing names and --verify decodes against the old folder.
TEST_F(StorageTest, ARebuiltProgramTravelsAsADiff) {
  dir.Write("pkg/script.txt", kHead + "%OutFiles\r\n\tbin\\game.exe\r\n%%\r\n");
  dir.Write("pkg/background.bmp", Bitmap());
  // Both images come from the same helper with a different second argument; the packer is expected
  // to store the new one as a Diff against the old.
  const std::string old = testcode::ShiftedCode(4000, 0), now = testcode::ShiftedCode(4000, 48);
  dir.Write("pkg/files/bin/game.exe", now);
  dir.Write("old/bin/game.exe", old);
  ASSERT_EQ(Pack({"--from", dir.Path("old")}), 0) << messages;
  const std::vector<package::PayloadStorage> record = Record();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].method, Method::Diff);
  // Decoded with the old image, the stored payload must give the new one byte for byte.
  EXPECT_EQ(Decode(Resource("BIN", package::PayloadName(0)), record[0], old), now);
  ASSERT_EQ(Run({"--list", dir.Path("out/pkg.exe")}), 0) << messages;
  EXPECT_NE(output.find("  0  RESOURCE_FILE0  diff  "), std::string::npos) << output;
  ASSERT_EQ(Run({"--verify", "--from", dir.Path("old"), dir.Path("out/pkg.exe")}), 0) << messages;
  // The Diff counts among the deltas decoded against the old folder.
  EXPECT_NE(output.find("1 delta against " + dir.Path("old")), std::string::npos) << output;
}

// A program compresses better with its calls converted, and travels so; a
// text that begins like one but holds no calls is left as zstd has it.
TEST_F(StorageTest, AProgramTravelsWithItsBranchesConverted) {
  dir.Write("pkg/script.txt", kHead + "%OutFiles\r\n\tgame.exe\r\n\tnotes.txt\r\n%%\r\n");
  dir.Write("pkg/background.bmp", Bitmap());
  // notes begins with "MZ", as a DOS or Windows executable does, yet is plain text, so its first
  // bytes alone must not earn it the branch conversion.
  const std::string program = testcode::CallingCode(30000), notes = "MZ" + Text(50000, 7);
  dir.Write("pkg/files/game.exe", program);
  dir.Write("pkg/files/notes.txt", notes);
  // No --from, so neither file can become a delta.
  ASSERT_EQ(Pack({}), 0) << messages;
  const std::vector<package::PayloadStorage> record = Record();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].method, Method::ZstdX86);
  EXPECT_EQ(record[1].method, Method::Zstd);
  // Decode undoes the conversion because the record says ZstdX86.
  EXPECT_EQ(Decode(Resource("BIN", package::PayloadName(0)), record[0], ""), program);
  ASSERT_EQ(Run({"--list", dir.Path("out/pkg.exe")}), 0) << messages;
  EXPECT_NE(output.find("  0  RESOURCE_FILE0  zstd-x86  "), std::string::npos) << output;
  ASSERT_EQ(Run({"--verify", dir.Path("out/pkg.exe")}), 0) << messages;
  EXPECT_NE(output.find("(2 decoded"), std::string::npos) << output;
}

TEST_F(StorageTest, RawAndEveryLevelDecodeToTheSameFiles) {
  const Version v = WriteVersions(dir);
  // Each option set repacks out/pkg.exe over the last one; levels 1 and 22 go through the long and
  // the short flag, and options[0] labels the case in failure messages.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--raw"}, {"--level", "1"}, {"-l", "22"}}) {
    ASSERT_EQ(Pack(options), 0) << options[0] << messages;
    const std::vector<package::PayloadStorage> record = Record();
    EXPECT_EQ(Decode(Resource("BIN", "RESOURCE_FILE0"), record[0], ""), v.text) << options[0];
    // Only --raw stores text.txt as is; both levels use zstd, and payload 0 must decode to the
    // same bytes either way.
    EXPECT_EQ(record[0].method, options[0] == "--raw" ? Method::Raw : Method::Zstd) << options[0];
    EXPECT_EQ(Run({"--verify", dir.Path("out/pkg.exe")}), 0) << options[0] << messages;
  }
}

// The byte at the middle of payload n, and the same with a bit flipped.
void FlipInPayload(TempDir& dir, const std::string& name, size_t at) {
  std::string file = dir.Read("out/pkg.exe");
  const MemorySource source(file.data(), file.size(), "installer");
  const ResourceTree tree = ReadResources(ReadPeImage(source), source);
  const ResourceData& d = tree.at(ResourceKey::Name("BIN")).at(ResourceKey::Name(name)).begin()->second;
  // XOR with 0x20 flips one bit at offset at within the payload's stored bytes; the result goes to
  // damaged.exe, so pkg.exe stays intact for the next case.
  file[static_cast<size_t>(d.offset) + at] ^= 0x20;
  dir.Write("out/damaged.exe", file);
}

TEST_F(StorageTest, VerifyDecodesCompressedPayloadsAndChecksDeltaFrames) {
  WriteVersions(dir);
  ASSERT_EQ(Pack({"--from", dir.Path("old")}), 0) << messages;
  // Each case damages one payload and --verify, run without the old folder, must exit 1 naming it:
  // the compressed payload fails to decode, the delta's header is checked without its old file,
  // and the raw payload is caught by its CRC-32.
  const std::vector<package::PayloadStorage> record = Record();
  const struct {
    const char* name;
    std::string resource;
    size_t at;
    const char* says;
  } cases[] = {
      {"inside a compressed payload", "RESOURCE_FILE0", record[0].storedSize / 2, "payload 0 (RESOURCE_FILE0, \"text.txt\") is damaged"},
      {"in a delta's header", "RESOURCE_FILE3", 5, "payload 3 (RESOURCE_FILE3, \"bin\\game.exe\")"},
      {"a raw payload", "RESOURCE_FILE1", 7, "payload 1 (RESOURCE_FILE1, \"noise.bin\") is damaged: CRC-32"},
  };
  for (const auto& c : cases) {
    FlipInPayload(dir, c.resource, c.at);
    EXPECT_EQ(Run({"--verify", dir.Path("out/damaged.exe")}), 1) << c.name;
    EXPECT_NE(messages.find(c.says), std::string::npos) << c.name << "\n" << messages;
  }
}

TEST_F(StorageTest, AnOldFolderThatIsNotTheProductIsRefused) {
  WriteVersions(dir);
  // other exists but holds only a file the package does not list.
  dir.Write("other/readme.txt", "x");
  const struct {
    const char* name;
    std::string from;
    const char* says;
  } cases[] = {
      {"no such folder", dir.Path("missing"), "--from names no folder"},
      {"a file", dir.Path("other/readme.txt"), "--from names no folder"},
      {"none of the package's files", dir.Path("other"), "holds none of the package's files"},
  };
  for (const auto& c : cases) {
    // Each refusal exits 1, says no installer was written, and leaves out empty.
    EXPECT_EQ(Pack({"--from", c.from}), 1) << c.name;
    EXPECT_NE(messages.find(c.says), std::string::npos) << c.name << "\n" << messages;
    EXPECT_NE(messages.find("no installer written"), std::string::npos) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path("out"))) << c.name;
  }
}

TEST_F(StorageTest, StorageOptionsThatCannotGoTogetherAreRefused) {
  WriteVersions(dir);
  // Levels 0 and 23 are refused while 1 and 22 pass in the test above; --raw excludes a level and
  // deltas, --no-checksums excludes both too, and --list takes no old folder.
  const std::vector<std::vector<std::string>> refused = {
      {"--level", "0"}, {"--level", "23"}, {"--level", "fast"}, {"--level=-1"},
      {"--raw", "--from", dir.Path("old")}, {"--raw", "--level", "3"},
      {"--no-checksums", "--level", "3"}, {"--no-checksums", "--from", dir.Path("old")},
      {"--list", "--from", dir.Path("old")},
  };
  for (const auto& options : refused) {
    // Refused as usage with exit 2 before anything is written; Pack still adds the stub, output
    // and package folder to each set.
    EXPECT_EQ(Pack(options), 2) << options[0] << " " << options[1];
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path("out"))) << options[0];
  }
}

// The proof a delta passes before it is taken: only the file it was made for,
// against the old file it was made against, passes.
TEST(DeltaProof, PassesOnlyTheDeltaOfTheFileAgainstItsOldFile) {
  const std::string old = Text(50000, 1);
  std::string now = old;
  // The new file differs from the old in the 50 bytes at offset 100.
  now.replace(100, 50, Text(50, 2));
  const std::string delta = MakeDelta(old, now, 3);
  std::string flipped = delta;
  flipped[flipped.size() / 2] ^= 0x08;
  std::string otherNow = now;
  otherNow[20000] ^= 1;
  // The proof takes the method, the delta, the old file and the new file the delta must yield;
  // only the exact set it was made from passes.
  EXPECT_TRUE(DeltaProves(Method::ZstdDelta, delta, old, now));
  EXPECT_FALSE(DeltaProves(Method::ZstdDelta, delta, Text(50000, 3), now)) << "another old file";
  EXPECT_FALSE(DeltaProves(Method::ZstdDelta, flipped, old, now)) << "a flipped bit";
  EXPECT_FALSE(DeltaProves(Method::ZstdDelta, delta, old, otherNow)) << "another new file";
  // Dropping the delta's last byte must also fail.
  EXPECT_FALSE(DeltaProves(Method::ZstdDelta, delta.substr(0, delta.size() - 1), old, now)) << "cut short";
}

// Fixture for --diff, which makes a package folder from an old and a new version of the product,
// and for reading back the script it writes.
class FoldersTest : public StorageTest {
protected:
  // The old and the new version: one file unchanged, one changed, one added
  // (in two new folders, one inside the other, with Japanese names), one
  // removed, and a folder removed with the file in it.
  void WriteProduct() const {
    dir.Write("v1/game.exe", Text(50000, 1));
    dir.Write("v1/data/same.pak", Text(1000, 2));
    dir.Write("v1/data/gone.pak", "old");
    dir.Write("v1/manual/en/readme.txt", "read me");
    // game.exe gains "more" at its end; same.pak is written from the same seed in both versions,
    // so it is unchanged.
    dir.Write("v2/game.exe", Text(50000, 1) + "more");
    dir.Write("v2/data/same.pak", Text(1000, 2));
    dir.Write(UTF8("v2/新規/下位/追加.dat"), "new");
    // A name that starts with %, which at the start of an entry line reads as a section marker.
    dir.Write("v2/%start.txt", "a name that would end the section");
  }
  // Extra options go between --diff and the three folders: old version, new version, and the
  // package folder to make.
  int Diff(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--diff"};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const char* d : {"v1", "v2", "made"}) args.push_back(dir.Path(d));
    return Run(args);
  }
  // The made script's update parts, read as the installer reads them.
  package::UpdateScript UpdateParts() const {
    const std::string utf8 = dir.Read("made/script.txt");
    // Warnings from the conversion go to a stream nobody reads; only its success is checked.
    std::ostringstream unheard;
    Diagnostics diag(unheard);
    ScriptText cp932;
    // The made script is UTF-8 and the installer reads code page 932, so it is converted, split
    // into lines and parsed by the update-script reader, which returns an empty string on success.
    EXPECT_TRUE(ConvertScript(utf8, "script.txt", diag, cp932));
    TStringList lines;
    lines.SetText(cp932.cp932.data(), cp932.cp932.size());
    package::UpdateScript u;
    EXPECT_EQ(package::ReadUpdateScript(TTinyCnf(lines), u), "");
    return u;
  }
  // SHA-256 of a file under the temp dir, to compare with the digests the script carries.
  Sha256Digest DigestOf(const std::string& path) const {
    const std::string bytes = dir.Read(path);
    return Sha256(bytes.data(), bytes.size());
  }
};

TEST_F(FoldersTest, ChangedAndAddedFilesBecomeEntriesAndTheRestUpdateParts) {
  WriteProduct();
  ASSERT_EQ(Diff(), 0) << messages;
  // Only changed and added files are copied: same.pak is unchanged and gone.pak removed, so
  // made/files has no data folder at all.
  EXPECT_EQ(dir.Read("made/files/game.exe"), dir.Read("v2/game.exe"));
  EXPECT_EQ(dir.Read(UTF8("made/files/新規/下位/追加.dat")), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("made/files/data")));
  const std::string script = dir.Read("made/script.txt");
  // %start.txt is written as &PERCENT;start.txt so its line cannot end the section; the three
  // entries must appear in this order.
  EXPECT_NE(script.find(UTF8("%OutFiles\r\n\t&PERCENT;start.txt\r\n\tgame.exe\r\n\t新規\\下位\\追加.dat\r\n%%\r\n")),
            std::string::npos) << script;
  EXPECT_EQ(messages, "");
  EXPECT_NE(output.find("1 changed and 2 added files; 2 folders to create, 2 files and 2 folders to remove, "
                        "2 product files"),
            std::string::npos) << output;
  // The summary names three of the four removals and counts the rest.
  EXPECT_NE(output.find("the installer removes 2 files and 2 folders that the new version no longer has: "
                        "data/gone.pak, manual/en/readme.txt, manual/en and 1 more"),
            std::string::npos) << output;

  // Names as the installer reads them: code page 932, "\" between folders.
  const package::UpdateScript u = UpdateParts();
  // A parent folder comes before the folder inside it, so each can be created in turn.
  EXPECT_EQ(u.newFolders, (std::vector<std::string>{"新規", "新規\\下位"}));
  ASSERT_EQ(u.removeFiles.size(), 2u);
  EXPECT_EQ(u.removeFiles[0].name, "data\\gone.pak");
  // Each removed file carries its size and digest from the old version.
  EXPECT_EQ(u.removeFiles[0].size, 3u);
  EXPECT_EQ(u.removeFiles[0].sha256, DigestOf("v1/data/gone.pak"));
  EXPECT_EQ(u.removeFiles[1].name, "manual\\en\\readme.txt");
  // Folders to remove come deepest first, so each is empty by its turn.
  EXPECT_EQ(u.removeFolders, (std::vector<std::string>{"manual\\en", "manual"}));
  // The program first, though it is the larger; both digests of each.
  ASSERT_EQ(u.productFiles.size(), 2u);
  EXPECT_EQ(u.productFiles[0].name, "game.exe");
  EXPECT_EQ(u.productFiles[0].oldSha256, DigestOf("v1/game.exe"));
  EXPECT_EQ(u.productFiles[0].newSha256, DigestOf("v2/game.exe"));
  EXPECT_EQ(u.productFiles[1].name, "data\\same.pak");
  EXPECT_EQ(u.productFiles[1].oldSha256, u.productFiles[1].newSha256);
  // 0 puts the root at the shortcut target's own folder, as the listing below says.
  EXPECT_EQ(u.productRootLevels, 0);

  // The author names the shortcut and adds a picture; the package packs as
  // it stands, with a delta for the changed file, and lists its parts.
  std::string named = script;
  // 12 is the length of "*LinkPath\r\n\t", so the key stays and x\y.lnk becomes its value.
  named.replace(named.find("*LinkPath\r\n\t"), 12, "*LinkPath\r\n\tx\\y.lnk");
  std::filesystem::remove(dir.Path("made/script.txt"));
  dir.Write("made/script.txt", named);
  dir.Write("made/background.bmp", Bitmap());
  // Packs the made folder against v1; the edited script must raise no message about script.txt.
  ASSERT_EQ(Pack({"--from", dir.Path("v1")}, "made"), 0) << messages;
  EXPECT_EQ(messages.find("script.txt"), std::string::npos) << messages;
  // Payload 1 is game.exe, whose old file is in v1.
  EXPECT_EQ(Record()[1].method, Method::ZstdDelta);
  // Payload 0, %start.txt, is stored as exactly the file's bytes.
  EXPECT_EQ(Resource("BIN", "RESOURCE_FILE0"), "a name that would end the section");
  ASSERT_EQ(Run({"--list", dir.Path("out/pkg.exe")}), 0) << messages;
  EXPECT_NE(output.find(UTF8("folders to create: 2\n  新規\n  新規\\下位\nfiles to remove: 2\n  3 bytes  data\\gone.pak\n")),
            std::string::npos) << output;
  EXPECT_NE(output.find("folders to remove: 2\n  manual\\en\n  manual\nproduct files: 2\n  game.exe\n"),
            std::string::npos) << output;
  EXPECT_NE(output.find("product root: the folder of the shortcut's target\nscript:\n"), std::string::npos) << output;
}

// Removing is a whole update too: the new version only drops a file.
TEST_F(FoldersTest, AVersionThatOnlyDropsFilesIsAnUpdate) {
  dir.Write("v1/game.exe", "program");
  dir.Write("v1/old.dat", "old");
  dir.Write("v2/game.exe", "program");
  // The template is only the header, with no file list.
  dir.Write("t.txt", kHead);
  ASSERT_EQ(Diff({"--script", dir.Path("t.txt")}), 0) << messages;
  // Nothing changed or was added, so the file list is empty.
  EXPECT_NE(dir.Read("made/script.txt").find("%OutFiles\r\n%%\r\n"), std::string::npos);
  EXPECT_EQ(UpdateParts().removeFiles.size(), 1u);
  dir.Write("made/background.bmp", Bitmap());
  // A package with no payloads, only a file to remove, must still pack.
  EXPECT_EQ(Pack({"--from", dir.Path("v1")}, "made"), 0) << messages;
}

// The template's own entries and update parts were made from other folders;
// where the product's root lies is the author's to say.
TEST_F(FoldersTest, ATemplateGivesTheOtherKeysAndLosesItsOldEntries) {
  WriteProduct();
  // The file list, RemoveFiles and NewFolders hold stale names that --diff must replace; Version
  // and ProductRoot are keys it must keep.
  dir.Write("template.txt", kHead + "%OutFiles\r\n\tstale.dat\r\n%%\r\n*Version\r\n\t2.0\r\n"
                                    "%RemoveFiles\r\n\t1 " + std::string(64, 'a') + " stale.old\r\n%%\r\n"
                                    "%NewFolders\r\n\tstale\r\n%%\r\n*ProductRoot\r\n\t..\r\n");
  ASSERT_EQ(Diff({"--script", dir.Path("template.txt")}), 0) << messages;
  const std::string script = dir.Read("made/script.txt");
  EXPECT_EQ(script.find("stale"), std::string::npos) << script;
  // ".." is one level up from the shortcut target's folder.
  EXPECT_EQ(UpdateParts().productRootLevels, 1);
  // --diff offers no *ProductRoot hint when the template already sets it.
  EXPECT_EQ(output.find("*ProductRoot"), std::string::npos) << "no hint when the template has it\n" << output;
  EXPECT_NE(script.find("*LinkPath\r\n\tx\\y.lnk\r\n"), std::string::npos) << script;
  EXPECT_NE(script.find("*Version\r\n\t2.0\r\n"), std::string::npos) << script;
  dir.Write("made/background.bmp", Bitmap());
  // Without --from, game.exe is packed whole.
  EXPECT_EQ(Pack({}, "made"), 0) << messages;
}

TEST_F(FoldersTest, RefusesWhatItCannotMakeAPackageOf) {
  WriteProduct();
  dir.Write("made/keep.txt", "the author's");
  // made exists and is not empty, so --diff refuses with exit 2 and leaves the author's file
  // untouched.
  EXPECT_EQ(Diff(), 2);
  EXPECT_NE(messages.find("exists and is not empty"), std::string::npos) << messages;
  EXPECT_EQ(dir.Read("made/keep.txt"), "the author's");
  // Later cases start with no made folder, so its absence afterwards shows nothing was made.
  std::filesystem::remove_all(dir.Path("made"));

  // Each made in a copy of the two versions and refused there.
  const struct {
    const char* name;
    // make gets the two copies' folder names, relative to the temp dir, and breaks them in one
    // way.
    std::function<void(const std::string& v1, const std::string& v2)> make;
    std::string says;
  } refused[] = {
      {"a reserved name", [&](auto&, auto& v2) { dir.Write(v2 + "/con.txt", "x"); },
       "con.txt: error: the installer cannot write this file"},
      {"a name no entry can carry", [&](auto&, auto& v2) { dir.Write(v2 + "/a&TAB;b.txt", "x"); },
       "the file name \"a&TAB;b.txt\" cannot be written as a script entry"},
      {"a removed file no entry can carry", [&](auto& v1, auto&) { dir.Write(v1 + "/a&TAB;b.txt", "x"); },
       "the file name \"a&TAB;b.txt\" cannot be written as a script entry"},
      {"a removed folder of a reserved name", [&](auto& v1, auto&) { dir.Write(v1 + "/aux/x.txt", "x"); },
       "aux: error: the installer cannot remove this folder"},
      {"a link to a file",
       [&](auto&, auto& v2) { std::filesystem::create_symlink("game.exe", dir.Path(v2 + "/link.exe")); },
       "/link.exe: error: a symbolic link, which the packer never follows"},
      {"a link to a folder",
       [&](auto& v1, auto&) { std::filesystem::create_directory_symlink("data", dir.Path(v1 + "/more")); },
       "/more: error: a symbolic link"},
      {"a file that becomes a folder",
       [&](auto& v1, auto& v2) {
         // notes is a file in the old copy and a folder with a file in it in the new one.
         dir.Write(v1 + "/notes", "x");
         dir.Write(v2 + "/notes/a.txt", "x");
       },
       "/notes: error: a folder here and a file in the old version"},
      {"two names Windows takes for one", [&](auto&, auto& v2) { dir.Write(v2 + "/GAME.EXE", "x"); },
       "Windows takes this name and"},
  };
  for (const auto& r : refused) {
    // Fresh copies a and b for each case, so one case's change does not carry into the next.
    std::filesystem::remove_all(dir.Path("a"));
    std::filesystem::remove_all(dir.Path("b"));
    std::filesystem::copy(dir.Path("v1"), dir.Path("a"), std::filesystem::copy_options::recursive);
    std::filesystem::copy(dir.Path("v2"), dir.Path("b"), std::filesystem::copy_options::recursive);
    r.make("a", "b");
    // Each case exits 1 and leaves no made folder, not even a partial one.
    EXPECT_EQ(Run({"--diff", dir.Path("a"), dir.Path("b"), dir.Path("made")}), 1) << r.name;
    EXPECT_NE(messages.find(r.says), std::string::npos) << r.name << "\n" << messages;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("made"))) << r.name;
  }

  // Two identical folders leave nothing to patch: exit 1.
  EXPECT_EQ(Run({"--diff", dir.Path("v1"), dir.Path("v1"), dir.Path("made")}), 1);
  EXPECT_NE(messages.find("there is nothing to patch"), std::string::npos) << messages;
  // A missing new folder is a usage error, exit 2, and still nothing is made.
  EXPECT_EQ(Run({"--diff", dir.Path("v1"), dir.Path("nothing"), dir.Path("made")}), 2);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("made")));
}

}  // namespace
