// pelkorpack from command line to file: the package checks, one small package
// per rule, what is written, and what is left behind when it is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "package/PackageFormat.h"
#include "package/payload/PayloadStorage.h"
#include "platform/Sha256.h"
#include "platform/Crc32.h"
#include "tools/pack/cli/Options.h"
#include "tools/pack/cli/Packer.h"
#include "tools/pack/os/PayloadSource.h"
#include "tools/pack/pe/ResourceReader.h"
#include "tools/pack/pe/Stubs.h"
#include "tools/pack/tests/TestImage.h"

using namespace pack;
using namespace packtest;

namespace {

// Same u8-to-std::string conversion as the inspection tests use.
#define UTF8(text) std::string(reinterpret_cast<const char*>(u8##text))

// Builds the smallest uncompressed 24-bit bitmap: a 14-byte file header plus a 40-byte info header
// (54 bytes), then rows padded to multiples of 4. For example, width 600 gives 1800 bytes per row,
// already padded, and width 5 gives (15 + 3) / 4 * 4 = 16.
std::string Bitmap(int width, int height) {
  const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
  std::string bmp(54, '\0');
  auto at = [&bmp](size_t o) { return reinterpret_cast<unsigned char*>(bmp.data()) + o; };
  bmp[0] = 'B', bmp[1] = 'M';
  // The fields are, in order: total size, start of the pixels, info header size, width, and a
  // positive height. The planes field is 1 and the depth is 24 bits; the compression field at
  // offset 30 stays zero.
  Put32(at(2), 54 + row * static_cast<uint32_t>(height));
  Put32(at(10), 54);
  Put32(at(14), 40);
  Put32(at(18), static_cast<uint32_t>(width));
  Put32(at(22), static_cast<uint32_t>(height));
  Put16(at(26), 1);
  Put16(at(28), 24);
  // The pixel bytes are a Pattern, because only the headers and the total length are checked.
  return bmp + Pattern(row * static_cast<uint32_t>(height), 7);
}

// Lines 1-15: *PatchType, 1, -, *LinkPath, value, -, *Caption, value, -,
// *GameTitle, value, -, %OutFiles, update.dat, %%
const std::string kPatchType = "*PatchType\r\n\t1\r\n\r\n";
const std::string kLinkPath = UTF8("*LinkPath\r\n\tサンプル\\サンプル製品.lnk\r\n\r\n");
const std::string kCaption = UTF8("*Caption\r\n\tサンプル製品 修正プログラム ver 1.1\r\n\r\n");
const std::string kGameTitle = UTF8("*GameTitle\r\n\tサンプル製品\r\n\r\n");
// Entries must carry their own tab and CR LF; the "%%" closing line is always added.
std::string OutFiles(const std::string& entries) { return "%OutFiles\r\n" + entries + "%%\r\n"; }
const std::string kScript = kPatchType + kLinkPath + kCaption + kGameTitle + OutFiles("\tupdate.dat\r\n");

// files maps paths under files/, written with '/', to their contents. An empty says means stderr
// must be completely empty, warnings included.
struct PackageCase {
  const char* name;
  std::string script;
  std::map<std::string, std::string> files;  // under files/
  std::string background;
  int exit;
  std::vector<std::string> says;  // each must appear in the messages
};

// A 1000-byte payload named by the sample's only entry.
const std::map<std::string, std::string> kUpdate = {{"update.dat", Pattern(1000, 3)}};
// 600 x 300 is a size the packer accepts without a warning, unlike the 640 x 480 of the
// PictureSize case.
const std::string kGood = Bitmap(600, 300);

// Only the first match is replaced, which in kScript for "update.dat" is the %OutFiles entry. A
// missing match throws, so a case cannot silently test the unchanged sample.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at == std::string::npos) throw std::logic_error("test script lacks " + from);
  return s.replace(at, from.size(), to);
}

// A SHA-256 in the script's form; the packer reads it, the installer checks it.
const std::string kSha(64, 'a');

// The sample with one part appended: its lines start at line 16.
std::string WithParts(const std::string& parts) { return kScript + parts; }

std::vector<PackageCase> Packages() {
  return {
    {"Sample", kScript, kUpdate, kGood, 0, {}},
    // errors
    {"NoOutFilesUnderType1", kPatchType + kLinkPath + kCaption + kGameTitle, {}, kGood, 1,
     {"script.txt: error: no \"%OutFiles\" section"}},
    {"MissingPayload", kScript, {}, kGood, 1, {"script.txt:14: error: payload file not found: \""}},
    {"PayloadIsAFolder", kScript, {{"update.dat/x", "x"}}, kGood, 1, {"script.txt:14: error: payload \""}},
    {"AbsoluteEntry", Replace(kScript, "update.dat", "\\Windows\\update.dat"), kUpdate, kGood, 1,
     {"script.txt:14: error: output file \"\\Windows\\update.dat\" is not a safe relative name: it is an absolute"}},
    {"DriveEntry", Replace(kScript, "update.dat", "C:update.dat"), kUpdate, kGood, 1, {":14: error:", "names a drive"}},
    {"DotDotEntry", Replace(kScript, "update.dat", "..\\update.dat"), kUpdate, kGood, 1, {":14: error:", "'..'"}},
    {"DeviceEntry", Replace(kScript, "update.dat", "aux.dat"), kUpdate, kGood, 1, {":14: error:", "reserved device"}},
    {"ForbiddenCharacter", Replace(kScript, "update.dat", "up?date.dat"), kUpdate, kGood, 1, {":14: error:", "'?'"}},
    {"TrailingDot", Replace(kScript, "update.dat", "update.dat."), kUpdate, kGood, 1, {":14: error:", "dot"}},
    {"NoLinkPath", kPatchType + kCaption + kGameTitle + OutFiles("\tupdate.dat\r\n"), kUpdate, kGood, 1,
     {"script.txt: error: no \"*LinkPath\" key"}},
    {"EmptyLinkPath", kPatchType + "*LinkPath\r\n\t \r\n\r\n" + kCaption + kGameTitle + OutFiles("\tupdate.dat\r\n"),
     kUpdate, kGood, 1, {"script.txt:5: error: \"*LinkPath\" is empty"}},
    {"LinkPathLastLine", kPatchType + kCaption + kGameTitle + OutFiles("\tupdate.dat\r\n") + "*LinkPath", kUpdate, kGood,
     1, {"script.txt:13: error: \"*LinkPath\" is empty"}},
    {"NotABitmap", kScript, kUpdate, "GIF89a", 1, {"background.bmp: error: not a readable Windows bitmap"}},
    {"TruncatedBitmap", kScript, kUpdate, kGood.substr(0, 1000), 1, {"background.bmp: error: not a readable", "ends"}},
    {"NulInScript", Replace(kScript, UTF8("\tサンプル製品 修正"), std::string("\t\0", 2)), kUpdate, kGood, 1,
     {"script.txt:8: error: a NUL byte"}},
    {"Unencodable", Replace(kScript, "ver 1.1", UTF8("ver 1.1 ♫")), kUpdate, kGood, 1,
     {"script.txt:8: error: '", "(U+266B) cannot be expressed in code page 932"}},
    // warnings only
    {"NoCaption", kPatchType + kLinkPath + kGameTitle + OutFiles("\tupdate.dat\r\n"), kUpdate, kGood, 0,
     {"script.txt: warning: no \"*Caption\" key"}},
    {"NoGameTitle", kPatchType + kLinkPath + kCaption + OutFiles("\tupdate.dat\r\n"), kUpdate, kGood, 0,
     {"script.txt: warning: no \"*GameTitle\" key"}},
    {"PictureSize", kScript, kUpdate, Bitmap(640, 480), 0, {"background.bmp: warning: the picture is 640 x 480 pixels"}},
    {"NoTerminator", Replace(kScript, "%%\r\n", ""), kUpdate, kGood, 0,
     {"script.txt:13: warning: \"%OutFiles\" has no \"%%\" line"}},
    {"Duplicate", Replace(kScript, "\tupdate.dat\r\n", "\tsub\\x.dat\r\n\tupdate.dat\r\n\tSub/x.dat\r\n"),
     {{"update.dat", "u"}, {"sub/x.dat", "x"}, {"Sub/x.dat", "X"}}, kGood, 0,
     {"script.txt:16: warning: \"Sub/x.dat\" is also named on line 14"}},
    {"UnnamedFile", kScript, {{"update.dat", "u"}, {"extra/readme.txt", "r"}}, kGood, 0,
     {"files/extra/readme.txt: warning: no \"%OutFiles\" entry names this file"}},
    {"PatchType2WithoutOutFiles", Replace(kPatchType, "1", "2") + kLinkPath + kCaption + kGameTitle, {}, kGood, 0,
     {"script.txt:2: warning: patch type 2"}},
      {"JapaneseNames", Replace(kScript, "update.dat", UTF8("データ\\読む.txt")), {{UTF8("データ/読む.txt"), "r"}}, kGood, 0, {}},
    {"LinkPathWithADrive", Replace(kScript, UTF8("サンプル\\サンプル製品.lnk"), "C:\\Games\\x.lnk"), kUpdate, kGood, 0,
     {"script.txt:5: warning: \"*LinkPath\" \"C:\\Games\\x.lnk\" is absolute"}},
    {"LinkPathFromTheRoot", Replace(kScript, UTF8("サンプル\\サンプル製品.lnk"), "\\x.lnk"), kUpdate, kGood, 0,
     {"script.txt:5: warning: \"*LinkPath\" \"\\x.lnk\" is absolute"}},
    {"LinkPathNotAShortcut", Replace(kScript, UTF8("サンプル\\サンプル製品.lnk"), "x\\game.exe"), kUpdate, kGood, 0,
     {"script.txt:5: warning: \"*LinkPath\" \"x\\game.exe\" does not end in \".lnk\""}},
    {"LinkPathInCapitals", Replace(kScript, UTF8("サンプル\\サンプル製品.lnk"), "X\\GAME.LNK"), kUpdate, kGood, 0, {}},
    // the update parts
    {"EveryUpdatePart",
     WithParts(UTF8("%NewFolders\r\n\tdata\r\n\tdata\\新規\r\n%%\r\n%RemoveFiles\r\n\t3 ") + kSha +
               " old\\gone.dat\r\n%%\r\n%RemoveFolders\r\n\told\\sub\r\n\told\r\n%%\r\n%ProductFiles\r\n\t" + kSha + " " +
               kSha + " game.exe\r\n%%\r\n*ProductRoot\r\n\t..\\..\r\n"),
     kUpdate, kGood, 0, {}},
    {"PartTheInstallerRefuses", WithParts("%NewFolders\r\n\tdata\\sub\r\n\tdata\r\n%%\r\n"), kUpdate, kGood, 1,
     {"script.txt:18: error: the installer would refuse this: %NewFolders: \"data\": listed after a folder inside it"}},
    {"RemovedFileWithoutASize", WithParts("%RemoveFiles\r\n\tthree " + kSha + " a.dll\r\n%%\r\n"), kUpdate, kGood, 1,
     {"script.txt:17: error: the installer would refuse this: %RemoveFiles: \"three "}},
    {"FolderRemovedTwice", WithParts("%RemoveFolders\r\n\told\r\n\told\r\n%%\r\n"), kUpdate, kGood, 1,
     {"script.txt:18: error: ", "named twice"}},
    {"ProductRootDownwards", WithParts("*ProductRoot\r\n\tbin\r\n"), kUpdate, kGood, 1,
     {"script.txt:17: error: the installer would refuse this: *ProductRoot: \"bin\""}},
    {"WrittenAndRemoved", WithParts("%RemoveFiles\r\n\t3 " + kSha + " UPDATE.DAT\r\n%%\r\n"), kUpdate, kGood, 1,
     {"script.txt:17: error: \"%RemoveFiles\": \"UPDATE.DAT\" is also written (\"%OutFiles\", line 14)"}},
    {"RemovedFromAFolderThePatchCreates",
     WithParts("%NewFolders\r\n\tdata\r\n%%\r\n%RemoveFiles\r\n\t3 " + kSha + " data\\old.dat\r\n%%\r\n"), kUpdate, kGood, 1,
     {"script.txt:20: error: \"%RemoveFiles\": \"data\\old.dat\" lies in \"data\", a folder the patch creates "
      "(\"%NewFolders\", line 17)"}},
    {"FolderMadeAndRemoved", WithParts("%NewFolders\r\n\tdata\r\n%%\r\n%RemoveFolders\r\n\tDATA\r\n%%\r\n"), kUpdate,
     kGood, 1, {"script.txt:20: error: \"%RemoveFolders\": \"DATA\" is also created (\"%NewFolders\", line 17)"}},
    {"WrittenIntoAFolderThePatchRemoves",
     Replace(kScript, "update.dat", "old\\update.dat") + "%RemoveFolders\r\n\told\r\n%%\r\n", {{"old/update.dat", "u"}},
     kGood, 1, {"script.txt:14: error: \"%OutFiles\": \"old\\update.dat\" is written into \"old\", which the patch removes"}},
    {"FileAndFolderOfOneName", WithParts("%NewFolders\r\n\tupdate.dat\r\n%%\r\n"), kUpdate, kGood, 1,
     {"script.txt:14: error: \"%OutFiles\": \"update.dat\" is a file here and a folder too (\"%NewFolders\", line 17)"}},
    {"ProductFileTheNewVersionDrops",
     WithParts("%RemoveFiles\r\n\t3 " + kSha + " game.exe\r\n%%\r\n%ProductFiles\r\n\t" + kSha + " " + kSha +
               " game.exe\r\n%%\r\n"),
     kUpdate, kGood, 1, {"script.txt:20: error: \"%ProductFiles\": \"game.exe\" is removed by the patch"}},
    {"ProductFileOnlyTheNewVersionHas",
     WithParts("%NewFolders\r\n\tbin\r\n%%\r\n%ProductFiles\r\n\t" + kSha + " " + kSha + " bin\\game.exe\r\n%%\r\n"),
     kUpdate, kGood, 1, {"script.txt:20: error: \"%ProductFiles\": \"bin\\game.exe\" lies in \"bin\", which only the new"}},
  };
}

// Like the inspection fixture, with a relocation section added at index 2 and named by relocIndex.
// The out folder exists from the start.
class PackerTest : public testing::Test {
protected:
  void SetUp() override {
    StubShape shape;
    shape.sections = {{".text", Pattern(3000, 1), kCode}, {".rsrc", "", kData}, {".reloc", Pattern(64, 2), kRelocations}};
    shape.resourceIndex = 1;
    shape.relocIndex = 2;
    shape.resources[ResourceKey::Id(14)][ResourceKey::Name("MAINICON")][ResourceKey::Id(0x411)] =
        ResourceData::Bytes(Pattern(20, 3));
    dir.Write("stub.exe", BuildImage(shape));
    std::filesystem::create_directories(dir.Path("out"));
  }

  // files/ is always created, even when empty, so MissingPayload finds an empty folder rather than
  // none. An empty background leaves background.bmp out.
  void WritePackage(const std::string& script, const std::map<std::string, std::string>& files,
                    const std::string& background) const {
    dir.Write("pkg/script.txt", script);
    if (!background.empty()) dir.Write("pkg/background.bmp", background);
    std::filesystem::create_directories(dir.Path("pkg/files"));
    for (const auto& [name, bytes] : files) dir.Write("pkg/files/" + name, bytes);
  }

  int Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = RunPacker(args, out, err);
    messages = err.str();
    output = out.str();
    return code;
  }
  // Every pack writes out/pkg.exe from the folder pkg, using the fixture's stub unless another
  // path is given.
  int Pack(const std::string& stub = "") {
    return Run({"--stub", stub.empty() ? dir.Path("stub.exe") : stub, "-o", dir.Path("out/pkg.exe"), dir.Path("pkg")});
  }

  // What the output folder holds: the installer or nothing, never a temporary.
  std::vector<std::string> OutputFolder() const {
    // directory_iterator gives no set order, but the folder is only ever compared with an empty
    // list or a one-name list.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path("out"))) names.push_back(e.path().filename().string());
    return names;
  }

  TempDir dir;
  std::string messages, output;
};

// pkg and out are cleared before each case so no file from an earlier case leaks in. A refused
// package must say "package refused" and leave out/ empty, with no temporary file; an accepted one
// leaves exactly pkg.exe.
TEST_F(PackerTest, EachPackageRuleIsCheckedAsTheInstallerWouldRead) {
  for (const PackageCase& c : Packages()) {
    std::filesystem::remove_all(dir.Path("pkg"));
    std::filesystem::remove_all(dir.Path("out"));
    std::filesystem::create_directories(dir.Path("out"));
    WritePackage(c.script, c.files, c.background);
    EXPECT_EQ(Pack(), c.exit) << c.name << "\n" << messages;
    for (const std::string& says : c.says) EXPECT_NE(messages.find(says), std::string::npos) << c.name << ": " << says << "\n" << messages;
    if (c.says.empty()) {
      EXPECT_EQ(messages, "") << c.name;
    }
    if (c.exit == 0) {
      EXPECT_EQ(messages.find("error"), std::string::npos) << c.name << "\n" << messages;
      EXPECT_EQ(OutputFolder(), std::vector<std::string>{"pkg.exe"}) << c.name;
    } else {
      EXPECT_NE(messages.find("package refused"), std::string::npos) << c.name;
      EXPECT_TRUE(OutputFolder().empty()) << c.name;
    }
  }
}

// Reads the packed installer back with the packer's own reader.
struct Installer {
  // The order matters: bytes is filled first, source then reads over its buffer, and image and
  // tree are parsed through source. bytes must not change afterwards, because source points into
  // it.
  explicit Installer(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    source = std::make_unique<MemorySource>(bytes.data(), bytes.size(), path);
    image = ReadPeImage(*source);
    tree = ReadResources(image, *source);
  }
  // True for any language under that type and name.
  bool Has(const char* type, const std::string& name) const {
    const auto t = tree.find(ResourceKey::Name(type));
    return t != tree.end() && t->second.count(ResourceKey::Name(name));
  }
  std::string Resource(const char* type, const std::string& name) const {
    // Takes the first language entry and cuts its bytes from the file; at() throws if the type or
    // name is missing.
    const ResourceData& d = tree.at(ResourceKey::Name(type)).at(ResourceKey::Name(name)).begin()->second;
    return bytes.substr(d.offset, d.size);
  }
  std::string bytes;
  std::unique_ptr<MemorySource> source;
  PeImage image;
  ResourceTree tree;
};

TEST_F(PackerTest, PayloadsKeepTheirNumbersAcrossEmptyEntries) {
  // Payloads larger than the copy block, one of odd size, so block seams show.
  const std::string big = Pattern((3u << 20) + 7, 9), small = Pattern(10, 8);
  // Entries: big.bin is 0, the two blank lines take 1 and 2, and small.bin is 3. Blank entries
  // keep their numbers but get no resource, and the summary counts only the two real payloads.
  WritePackage(Replace(kScript, "\tupdate.dat\r\n", "\tbig.bin\r\n\r\n\r\n\tsmall.bin\r\n"), {{"big.bin", big}, {"small.bin", small}},
               kGood);
  ASSERT_EQ(Pack(), 0) << messages;
  EXPECT_NE(output.find("2 payloads, script UTF-8 converted to code page 932"), std::string::npos) << output;
  const Installer installer(dir.Path("out/pkg.exe"));
  EXPECT_EQ(installer.Resource("BIN", "RESOURCE_FILE0"), big);
  EXPECT_FALSE(installer.Has("BIN", "RESOURCE_FILE1"));
  EXPECT_FALSE(installer.Has("BIN", "RESOURCE_FILE2"));
  EXPECT_EQ(installer.Resource("BIN", "RESOURCE_FILE3"), small);
  EXPECT_EQ(installer.Resource("BMP", "RESOURCE_BACKGROUND"), kGood);
}

package::PayloadStorage SumOf(const std::string& bytes) {
  package::PayloadStorage s;
  s.method = package::Method::Raw;
  s.storedSize = s.finalSize = static_cast<uint32_t>(bytes.size());
  s.finalCrc = Crc32(0, bytes.data(), bytes.size());
  s.hasDigest = true;
  s.finalDigest = Sha256(bytes.data(), bytes.size());
  return s;
}

std::vector<package::PayloadStorage> RecordedSums(const Installer& installer) {
  // EXPECT_TRUE rather than ASSERT, so a failed decode still returns whatever sums holds, and the
  // caller's comparison reports it.
  const std::string record = installer.Resource(package::kSumsType, package::kSumsName);
  std::vector<package::PayloadStorage> sums;
  EXPECT_TRUE(package::DecodePayloadStorage(record.data(), record.size(), sums));
  return sums;
}

// Slot n for entry n, empty entries included; packing again, into the
// installer itself, records the new payloads; and an installer packed
// without the record carries none, not even an earlier one.
TEST_F(PackerTest, TheRecordHoldsEachPayloadsSizeAndSumByItsNumber) {
  // The zero-byte empty.bin still gets a full slot with its sums, unlike blank entries, which get
  // a default-constructed one.
  const std::string big = Pattern((3u << 20) + 7, 9), small = Pattern(10, 8), empty;
  // Slots: blank 0, big.bin 1, blank 2, small.bin 3, empty.bin 4. The final blank line before "%%"
  // adds no slot, so the record has five elements.
  WritePackage(Replace(kScript, "\tupdate.dat\r\n", "\t\r\n\tbig.bin\r\n\r\n\tsmall.bin\r\n\tempty.bin\r\n\r\n"),
               {{"big.bin", big}, {"small.bin", small}, {"empty.bin", empty}}, kGood);
  ASSERT_EQ(Pack(), 0) << messages;
  EXPECT_EQ(RecordedSums(Installer(dir.Path("out/pkg.exe"))),
            (std::vector<package::PayloadStorage>{{}, SumOf(big), {}, SumOf(small), SumOf(empty)}));

  const std::string changed = Pattern(5000, 10);
  dir.Write("pkg/files/small.bin", changed);
  // Uses the last installer as the stub. The record then shows only the new sums for slot 3, so
  // the earlier record is replaced, not merged.
  ASSERT_EQ(Run({"--stub", dir.Path("out/pkg.exe"), "-o", dir.Path("out/again.exe"), dir.Path("pkg")}), 0) << messages;
  EXPECT_EQ(RecordedSums(Installer(dir.Path("out/again.exe"))),
            (std::vector<package::PayloadStorage>{{}, SumOf(big), {}, SumOf(changed), SumOf(empty)}));

  // Even though this stub carries a record, --no-checksums must leave the new installer with none.
  ASSERT_EQ(Run({"--no-checksums", "--stub", dir.Path("out/again.exe"), "-o", dir.Path("out/none.exe"), dir.Path("pkg")}),
            0)
      << messages;
  const Installer none(dir.Path("out/none.exe"));
  EXPECT_FALSE(none.Has(package::kSumsType, package::kSumsName));
  EXPECT_EQ(none.Resource("BIN", "RESOURCE_FILE3"), changed);
}

// The writer reads a payload in order and its sum comes for free; read in
// any other way, the rest is read again for the sum, which is the same.
TEST(PayloadSource, SumsTheWholeFileHoweverItWasRead) {
  TempDir dir;
  // 3 MiB + 5 bytes, so the in-order case reads two whole mebibytes and then a last block 5 bytes
  // longer.
  const std::string bytes = Pattern((3u << 20) + 5, 11);
  dir.Write("p.bin", bytes);
  const uint32_t expected = Crc32(0, bytes.data(), bytes.size());
  const struct {
    const char* name;
    std::vector<std::pair<uint64_t, size_t>> reads;  // offset, size, before the sum
  } cases[] = {
      {"all in order", {{0, 1u << 20}, {1u << 20, 1u << 20}, {2u << 20, (1u << 20) + 5}}},
      {"nothing", {}},
      {"the start only", {{0, 1000}}},
      {"out of order", {{1u << 20, 4096}, {0, 100}, {100, 50}}},
  };
  for (const auto& c : cases) {
    // A new source for each case, so no read state carries over from one case to the next.
    const PayloadSource source(dir.Path("p.bin"), bytes.size());
    std::string buffer;
    for (const auto& [offset, size] : c.reads) {
      buffer.resize(size);
      source.ReadAt(offset, buffer.data(), size);
    }
    // Whatever was read before, including nothing or a read out of order, the CRC-32 must equal
    // that of the whole file.
    EXPECT_EQ(source.Crc32(), expected) << c.name;
  }
}

TEST_F(PackerTest, TheScriptIsStoredInCodePage932) {
  const std::string cp932 = "*PatchType\r\n\t1\r\n\r\n*LinkPath\r\n\tサンプル\\サンプル製品.lnk\r\n\r\n*Caption\r\n\t修正\r\n\r\n"
                            "*GameTitle\r\n\tサンプル製品\r\n\r\n%OutFiles\r\n\tupdate.dat\r\n%%\r\n";
  // The same script in UTF-8 behind the UTF-8 byte-order mark. Both inputs must be stored as the
  // bytes of the narrow literal above.
  const std::string utf8 = "\xEF\xBB\xBF" + UTF8("*PatchType\r\n\t1\r\n\r\n*LinkPath\r\n\tサンプル\\サンプル製品.lnk\r\n\r\n"
                                                 "*Caption\r\n\t修正\r\n\r\n*GameTitle\r\n\tサンプル製品\r\n\r\n"
                                                 "%OutFiles\r\n\tupdate.dat\r\n%%\r\n");
  // Each pass overwrites both the package script and out/pkg.exe.
  for (const std::string& script : {cp932, utf8}) {
    WritePackage(script, kUpdate, kGood);
    ASSERT_EQ(Pack(), 0) << messages;
    EXPECT_EQ(Installer(dir.Path("out/pkg.exe")).Resource("TEXT", "RESOURCE_SCRIPT"), cp932);
  }
}

// No payload file, so the pack is refused. The earlier content and the lone file name must
// survive, which fits the installer being written elsewhere and only moved into place on success.
TEST_F(PackerTest, ARefusedPackageLeavesAnEarlierInstallerAlone) {
  dir.Write("out/pkg.exe", "earlier installer");
  WritePackage(kScript, {}, kGood);
  EXPECT_EQ(Pack(), 1);
  EXPECT_EQ(dir.Read("out/pkg.exe"), "earlier installer");
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{"pkg.exe"});
}

TEST_F(PackerTest, ADamagedStubIsRefusedAndNothingIsWritten) {
  std::string stub = dir.Read("stub.exe");
  // Cutting 100 bytes from the end of the stub makes reading it fail as truncated.
  dir.Write("cut.exe", stub.substr(0, stub.size() - 100));
  std::filesystem::create_directories(dir.Path("out"));
  WritePackage(kScript, kUpdate, kGood);
  // A damaged or missing stub exits with 2, an input error, not with 1, which means the package
  // was refused.
  EXPECT_EQ(Pack(dir.Path("cut.exe")), 2);
  EXPECT_NE(messages.find("cut.exe: error: cannot write a package into this stub: truncated"), std::string::npos) << messages;
  EXPECT_TRUE(OutputFolder().empty());
  EXPECT_EQ(Pack(dir.Path("missing.exe")), 2);
  EXPECT_NE(messages.find("missing.exe: error: cannot open"), std::string::npos) << messages;
}

TEST_F(PackerTest, AnUnwritableOutputIsAnIoError) {
  WritePackage(kScript, kUpdate, kGood);
  // A parent folder that does not exist fails when the output is created, before the rename.
  EXPECT_EQ(Run({"--stub", dir.Path("stub.exe"), "-o", dir.Path("no/such/folder/x.exe"), dir.Path("pkg")}), 2);
  EXPECT_NE(messages.find("x.exe: error: cannot create"), std::string::npos) << messages;
  std::filesystem::create_directories(dir.Path("out/pkg.exe"));  // a folder in the way: the rename fails
  EXPECT_EQ(Pack(), 2) << messages;
  // The failed rename must leave no temporary file next to the folder in the way.
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{"pkg.exe"});
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("out/pkg.exe")));
}

TEST_F(PackerTest, The32BitInstallerIsLimitedTo1GiB) {
  // A 32-bit stub with only a code section, so the packer must supply the resource section itself.
  StubShape shape;
  shape.pe32Plus = false;
  shape.sections = {{".text", Pattern(100, 1), kCode}};
  dir.Write("stub32.exe", BuildImage(shape));
  WritePackage(kScript, {}, kGood);
  // A sparse file: its size is all the check looks at before anything is written.
  std::ofstream(dir.Path("pkg/files/update.dat")).close();
  // The payload alone equals the i686 limit, so with the stub and headers added the installer
  // would exceed it.
  std::filesystem::resize_file(dir.Path("pkg/files/update.dat"), package::kMaxInstallerBytesI686);
  std::filesystem::create_directories(dir.Path("out"));
  // Stored as it is: compressed, a gigabyte of zeros would fit.
  EXPECT_EQ(Run({"--raw", "--stub", dir.Path("stub32.exe"), "-o", dir.Path("out/pkg.exe"), dir.Path("pkg")}), 1);
  EXPECT_NE(messages.find("the 32-bit (i686) installer maps its whole image into memory and is limited to 1 GiB"),
            std::string::npos)
      << messages;
  EXPECT_TRUE(OutputFolder().empty());
}

TEST_F(PackerTest, BuiltInInstallers) {
  WritePackage(kScript, kUpdate, kGood);
  for (const char* arch : {"i686", "x86_64"}) {
    const unsigned char* data;
    size_t size;
    // The test follows the build: with an embedded stub for this arch, packing by --arch must
    // succeed; without one it must exit with 2 and say so.
    const bool builtIn = BuiltInStub(std::string(arch) == "i686" ? StubArch::I686 : StubArch::X86_64, data, size);
    const int code = Run({"--arch", arch, "-o", dir.Path("arch.exe"), dir.Path("pkg")});
    if (builtIn) {
      ASSERT_EQ(code, 0) << messages;
      // The package starts on a page of the file, where Wine maps it rather
      // than reading it into the installer's private memory.
      const FileSource out(dir.Path("arch.exe"));
      const PeImage image = ReadPeImage(out);
      // SectionOf gives the index of the section holding the resource directory's RVA, and a
      // negative value when none does.
      const int rsrc = image.SectionOf(image.Directory(pe::kDirResource).rva);
      ASSERT_GE(rsrc, 0) << arch;
      // The resource section's raw data must start on a 0x1000 boundary of the file.
      EXPECT_EQ(image.sections[static_cast<size_t>(rsrc)].pointerToRawData % 0x1000, 0u) << arch;
    } else {
      EXPECT_EQ(code, 2);
      EXPECT_NE(messages.find(std::string("built without the ") + arch + " installer"), std::string::npos) << messages;
    }
  }
}

TEST(PackerOptions, UsageErrors) {
  // In order: no arguments, an unknown option, an unknown arch, missing values, both --stub and
  // --arch, two package folders, an empty --output=, and explicit paths with neither a folder nor
  // -o to name the output. Each must exit with 2 and point to --help.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", "pkg"},
      {"--arch", "arm64", "pkg"},
      {"--arch"},
      {"--stub", "a.exe", "--arch", "x86_64", "pkg"},
      {"pkg", "other"},
      {"-o"},
      {"--output=", "pkg"},
      {"-s", "s.txt", "-b", "b.bmp", "-f", "files"},  // no folder to name the output after
  };
  for (const auto& args : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunPacker(args, out, err), 2) << testing::PrintToString(args);
    EXPECT_EQ(err.str().rfind("pelkorpack: error: ", 0), 0u) << err.str();
    EXPECT_NE(err.str().find("--help"), std::string::npos);
  }
  std::ostringstream out, err;
  // --help is the one call here that succeeds, and it prints the usage text on stdout.
  EXPECT_EQ(RunPacker({"--help"}, out, err), 0);
  EXPECT_EQ(out.str().rfind("Usage: pelkorpack", 0), 0u);
}

TEST(PackerOptions, PathsDefaultToThePackageFolder) {
  Options o;
  std::string error;
  // ParseOptions only records the arguments; ResolvePaths fills in what was left out, and it must
  // be called after ParseOptions.
  ASSERT_TRUE(ParseOptions({"work/sample/", "--files=payload", "-a", "x86_64"}, o, error)) << error;
  ASSERT_TRUE(ResolvePaths(o, error)) << error;
  // The folder is joined with "/" as it was written, so a trailing slash gives a doubled one.
  EXPECT_EQ(o.script, "work/sample//script.txt");
  EXPECT_EQ(o.background, "work/sample//background.bmp");
  EXPECT_EQ(o.files, "payload");
  // The output is named after the folder's last part plus ".exe", with no directory, while the
  // explicit --files is kept as given.
  EXPECT_EQ(o.output, "sample.exe");
  EXPECT_EQ(o.arch, StubArch::X86_64);
  Options named;
  // With every path and the output named, no package folder is needed and each value is kept as
  // written.
  ASSERT_TRUE(ParseOptions({"-s", "s.txt", "-b", "b.bmp", "-f", "f", "-o", "x.exe"}, named, error)) << error;
  ASSERT_TRUE(ResolvePaths(named, error)) << error;
  EXPECT_EQ(named.script, "s.txt");
  EXPECT_EQ(named.output, "x.exe");
}

}  // namespace
