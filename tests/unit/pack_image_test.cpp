// The packer's PE side: the resource section it writes, the headers it keeps
// consistent, and the stubs it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "package/PackageFormat.h"
#include "tools/pack/pe/ImageWriter.h"
#include "tools/pack/os/OutputFile.h"
#include "tools/pack/pe/ResourceReader.h"
#include "tools/pack/tests/TestImage.h"

using namespace pack;
using namespace packtest;

namespace {

// Standard numeric resource types for an icon group and a version block, used for the stub's own
// resources.
const uint16_t kRtGroupIcon = 14, kRtVersion = 16;
// Wine maps a section from the file only when it starts on a page there.
constexpr uint32_t kPageSize = 0x1000;

// The stub's own resources: a named icon group and a numbered version entry, both in language
// 0x411, with different patterns so a mix-up between them shows.
ResourceTree StubResources() {
  ResourceTree tree;
  tree[ResourceKey::Id(kRtGroupIcon)][ResourceKey::Name("MAINICON")][ResourceKey::Id(0x411)] =
      ResourceData::Bytes(Pattern(20, 1));
  tree[ResourceKey::Id(kRtVersion)][ResourceKey::Id(1)][ResourceKey::Id(0x411)] = ResourceData::Bytes(Pattern(300, 2));
  return tree;
}

// Each builder seeds Pattern differently, so a section whose bytes were moved or swapped with
// another's fails the byte comparison; the resource section is given no bytes of its own.
TestSection Text() { return {".text", Pattern(3000, 10), kCode}; }
TestSection Data() { return {".data", Pattern(700, 11), kData}; }
TestSection Rsrc() { return {".rsrc", "", kData}; }
TestSection Reloc() { return {".reloc", Pattern(64, 12), kRelocations}; }
TestSection Debug() { return {".debug_x", Pattern(900, 13), kDebug}; }

// The package every test writes: a script, a picture and payloads 0 and 2.
struct TestPackage {
  std::string script = "*PatchType\r\n\t1\r\n";
  std::string background = Pattern(5000, 20);
  // Index 1 has no payload, and KeepsTheStubAndAddsThePackage expects no resource for it.
  std::map<int, std::string> payloads = {{0, Pattern(12345, 21)}, {2, Pattern(7, 22)}};
};

// What one packing run yields: the written file, the placement the writer chose for the new
// resource section, and whether it drops the stub's signature.
struct Packed {
  std::string bytes;
  ResourcePlacement placement;
  bool dropsSignature;
};

// Reads the stub's image and resources, removes any earlier package, adds the script, the
// background and each payload under its package name, then writes through OutputFile in a
// temporary folder and reads the file back.
Packed Pack(const std::string& stubBytes, const TestPackage& package) {
  const MemorySource stub(stubBytes.data(), stubBytes.size(), "stub");
  const PeImage image = ReadPeImage(stub);
  ResourceTree tree = ReadResources(image, stub);
  RemovePackage(tree);
  AddPackageResource(tree, package::kScriptType, package::kScriptName, ResourceData::Bytes(package.script));
  AddPackageResource(tree, package::kBackgroundType, package::kBackgroundName, ResourceData::Bytes(package.background));
  for (const auto& [index, bytes] : package.payloads)
    AddPackageResource(tree, package::kPayloadType, package::PayloadName(index), ResourceData::Bytes(bytes));
  const ImageWriter writer(image, stub, tree);
  TempDir dir;
  {
    OutputFile out(dir.Path("out.exe"));
    writer.Write(out);
    out.Commit();
  }
  Packed packed{dir.Read("out.exe"), writer.Placement(), writer.DropsSignature()};
  // The writer's own size figure must match the bytes actually written.
  EXPECT_EQ(packed.bytes.size(), writer.OutputSize());
  return packed;
}

// What a packed file holds, read back: headers and resources.
struct ReadBack {
  // bytes is declared before source, so it is built first and source views the copy this object
  // owns; image and tree are then read from that view, and the member order must stay so.
  explicit ReadBack(const std::string& b) : bytes(b), source(bytes.data(), bytes.size(), "out") {
    image = ReadPeImage(source);
    tree = ReadResources(image, source);
  }
  bool Has(const ResourceKey& type, const ResourceKey& name) const {
    return tree.count(type) && tree.at(type).count(name);
  }
  std::string Resource(const ResourceKey& type, const ResourceKey& name) const {
    // Takes the first language under the name and cuts its bytes from the file by the leaf's
    // offset and size; a missing type or name throws from at().
    const ResourceData& d = tree.at(type).at(name).begin()->second;
    return bytes.substr(d.offset, d.size);
  }
  std::string Resource(const char* type, const std::string& name) const {
    return Resource(ResourceKey::Name(type), ResourceKey::Name(name));
  }
  // Section::Name gives the name in double quotes, hence the quoted comparison.
  const Section* Find(const std::string& name) const {
    for (const Section& s : image.sections)
      if (s.Name() == '"' + name + '"') return &s;
    return nullptr;
  }
  // Reads from the section's file offset in the whole file, not limited to the section's raw size.
  std::string SectionBytes(const Section& s, size_t size) const { return bytes.substr(s.pointerToRawData, size); }
  // Reads the 32-bit word at an absolute file offset, for header fields the image reports only by
  // offset.
  uint32_t Field(uint32_t offset) const { return Get32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset); }

  std::string bytes;
  MemorySource source;
  PeImage image;
  ResourceTree tree;
};

// resourceIndex and relocIndex give the positions in sections of the resource and relocation
// sections, -1 when the stub has none; placement is the choice the writer is expected to make.
struct StubCase {
  const char* name;
  bool pe32Plus;
  std::vector<TestSection> sections;
  int resourceIndex;
  int relocIndex;
  bool symbols;
  ResourcePlacement placement;
};

class PackImageTest : public testing::TestWithParam<StubCase> {};

TEST_P(PackImageTest, KeepsTheStubAndAddsThePackage) {
  const StubCase& c = GetParam();
  StubShape shape;
  shape.pe32Plus = c.pe32Plus;
  shape.sections = c.sections;
  shape.resourceIndex = c.resourceIndex;
  shape.resources = StubResources();
  shape.relocIndex = c.relocIndex;
  // Sized as five 18-byte symbol records plus 40 more bytes; after packing the file must still end
  // with exactly these bytes.
  if (c.symbols) shape.overlay = Pattern(18 * 5 + 40, 30), shape.symbolTable = true;
  const std::string stubBytes = BuildImage(shape);
  const ReadBack stub(stubBytes);
  const TestPackage package;
  const Packed packed = Pack(stubBytes, package);
  EXPECT_EQ(packed.placement, c.placement);
  const ReadBack out(packed.bytes);
  const PeImage& image = out.image;

  // The package, and the stub's own resources unchanged.
  EXPECT_EQ(out.Resource("TEXT", "RESOURCE_SCRIPT"), package.script);
  EXPECT_EQ(out.Resource("BMP", "RESOURCE_BACKGROUND"), package.background);
  EXPECT_EQ(out.Resource("BIN", "RESOURCE_FILE0"), package.payloads.at(0));
  EXPECT_EQ(out.Resource("BIN", "RESOURCE_FILE2"), package.payloads.at(2));
  EXPECT_FALSE(out.Has(ResourceKey::Name("BIN"), ResourceKey::Name("RESOURCE_FILE1")));
  // Only a stub built with a resource section has an icon and a version to keep.
  if (c.resourceIndex >= 0) {
    EXPECT_EQ(out.Resource(ResourceKey::Id(kRtGroupIcon), ResourceKey::Name("MAINICON")), Pattern(20, 1));
    EXPECT_EQ(out.Resource(ResourceKey::Id(kRtVersion), ResourceKey::Id(1)), Pattern(300, 2));
  }
  // Every type with a name rather than a number, which here means the package's, must sit under
  // the neutral language.
  for (const auto& [type, names] : out.tree)
    for (const auto& [name, languages] : names)
      if (type.named) {
        EXPECT_EQ(languages.begin()->first.id, package::kLanguageNeutral) << name.Text();
      }

  // Every other section keeps its bytes; code and data keep their addresses.
  for (const TestSection& s : c.sections) {
    // The resource section is rebuilt, so its bytes are not expected to survive.
    if (s.name == ".rsrc") continue;
    const Section* before = stub.Find(s.name);
    const Section* after = out.Find(s.name);
    ASSERT_NE(after, nullptr) << s.name;
    EXPECT_EQ(out.SectionBytes(*after, s.bytes.size()), s.bytes) << s.name;
    // A discardable section may change address when the resources slide; any other must keep its
    // address, because code and data refer to it by address.
    if (!(s.characteristics & pe::kScnMemDiscardable)) {
      EXPECT_EQ(after->virtualAddress, before->virtualAddress) << s.name;
    }
  }

  // The new resource section is the last one, and the headers agree with it.
  const Section& last = image.sections.back();
  EXPECT_EQ(last.Name(), "\".rsrc\"");
  EXPECT_EQ(image.Directory(pe::kDirResource).rva, last.virtualAddress);
  EXPECT_EQ(image.Directory(pe::kDirResource).size, last.virtualSize);
  // The new section starts on a page boundary in the file and its raw size is a whole number of
  // file-alignment units.
  EXPECT_EQ(last.pointerToRawData % kPageSize, 0u);
  EXPECT_EQ(last.sizeOfRawData % kFileAlignment, 0u);
  // Its raw data ends the file, except for a symbol overlay, which must follow it.
  EXPECT_EQ(last.RawEnd(), packed.bytes.size() - (c.symbols ? shape.overlay.size() : 0));
  // SizeOfImage, read straight from its header word, must cover the last section rounded up to the
  // section alignment.
  EXPECT_EQ(out.Field(image.SizeOfImageOffset()), AlignUp(last.VirtualEnd(), kSectionAlignment));
  // The header's total of initialised data must equal the raw sizes of every section flagged as
  // initialised data, the new one included.
  uint32_t initialised = 0;
  for (const Section& s : image.sections)
    if (s.characteristics & pe::kScnInitializedData) initialised += s.sizeOfRawData;
  EXPECT_EQ(image.sizeOfInitializedData, initialised);
  // The header checksum must equal the textbook sum of the packed file, which ReferenceChecksum
  // takes together with the checksum field's offset.
  EXPECT_EQ(out.Field(image.CheckSumOffset()), ReferenceChecksum(packed.bytes, image.CheckSumOffset()));
  // Sections must stay in ascending address order without overlapping in memory.
  for (size_t i = 1; i < image.sections.size(); ++i)
    EXPECT_GE(image.sections[i].virtualAddress, image.sections[i - 1].VirtualEnd());
  // After a slide, the relocation directory must point at the relocation section's new address.
  if (c.relocIndex >= 0) {
    const Section* reloc = out.Find(".reloc");
    EXPECT_EQ(image.Directory(pe::kDirBaseReloc).rva, reloc->virtualAddress);
  }
  // The symbol table pointer is moved to the overlay's new offset, and the symbol count is carried
  // over.
  if (c.symbols) {
    EXPECT_EQ(packed.bytes.substr(image.pointerToSymbolTable), shape.overlay);
    EXPECT_EQ(image.numberOfSymbols, stub.image.numberOfSymbols);
  }
}

// Replace when the resources are the last section; SlideDown when only relocations and debug data
// follow them; Append when a symbol table, ordinary data after them or no resource section at all
// rules both out.
INSTANTIATE_TEST_SUITE_P(
    Stubs, PackImageTest,
    testing::Values(
        StubCase{"ResourcesLast", true, {Text(), Data(), Rsrc()}, 2, -1, false, ResourcePlacement::Replace},
        StubCase{"ResourcesLast32", false, {Text(), Data(), Rsrc()}, 2, -1, false, ResourcePlacement::Replace},
        StubCase{"RelocationsAfter", true, {Text(), Rsrc(), Reloc()}, 1, 2, false, ResourcePlacement::SlideDown},
        StubCase{"RelocationsAfter32", false, {Text(), Rsrc(), Reloc()}, 1, 2, false, ResourcePlacement::SlideDown},
        StubCase{"RelocationsAndDebugAfter", true, {Text(), Rsrc(), Reloc(), Debug()}, 1, 2, false,
                 ResourcePlacement::SlideDown},
        StubCase{"SymbolTable", true, {Text(), Rsrc(), Reloc()}, 1, 2, true, ResourcePlacement::Append},
        StubCase{"DataAfterResources", true, {Text(), Rsrc(), Data()}, 1, -1, false, ResourcePlacement::Append},
        StubCase{"NoResources", true, {Text(), Data()}, -1, -1, false, ResourcePlacement::Append},
        StubCase{"NoResourcesButSymbols32", false, {Text(), Data()}, -1, -1, true, ResourcePlacement::Append}),
    [](const testing::TestParamInfo<StubCase>& p) { return std::string(p.param.name); });

// Data after the old resource section keeps it in place, so it stays under .oldrsrc while the new
// .rsrc is the last section and is the one a lookup by name finds.
TEST(PackImage, AppendingRenamesTheOldSectionSoReadersFindTheNewOne) {
  StubShape shape;
  shape.sections = {Text(), Rsrc(), Data()};
  shape.resourceIndex = 1;
  shape.resources = StubResources();
  const ReadBack out(Pack(BuildImage(shape), TestPackage()).bytes);
  ASSERT_NE(out.Find(".oldrsrc"), nullptr);
  EXPECT_EQ(out.Find(".rsrc"), &out.image.sections.back());
}

TEST(PackImage, RepackingReplacesThePackageAndIsStable) {
  StubShape shape;
  shape.sections = {Text(), Rsrc(), Reloc()};
  shape.resourceIndex = 1;
  shape.relocIndex = 2;
  shape.resources = StubResources();
  // An earlier package with more payloads, a stray package name and two
  // resources that are not the package's.
  for (int i = 0; i < 10; ++i)
    AddPackageResource(shape.resources, "BIN", package::PayloadName(i), ResourceData::Bytes(Pattern(100, 40 + static_cast<unsigned>(i))));
  // Types and names compare without regard to case, so this stray entry counts as a package
  // resource and must go, while KEEPME in the same type and RESOURCE_FILE1 under another type
  // stay.
  AddPackageResource(shape.resources, "bin", "Resource_Note", ResourceData::Bytes("note"));
  AddPackageResource(shape.resources, "BIN", "KEEPME", ResourceData::Bytes("keep"));
  AddPackageResource(shape.resources, "OTHER", "RESOURCE_FILE1", ResourceData::Bytes("other"));

  const TestPackage package;
  const Packed first = Pack(BuildImage(shape), package);
  const ReadBack out(first.bytes);
  // Payloads of the earlier package that the new one lacks must be gone, not merely left beside
  // it.
  for (int i : {1, 3, 4, 9})
    EXPECT_FALSE(out.Has(ResourceKey::Name("BIN"), ResourceKey::Name(package::PayloadName(i)))) << i;
  EXPECT_FALSE(out.Has(ResourceKey::Name("BIN"), ResourceKey::Name("RESOURCE_NOTE")));
  EXPECT_EQ(out.Resource("BIN", "KEEPME"), "keep");
  EXPECT_EQ(out.Resource("OTHER", "RESOURCE_FILE1"), "other");
  EXPECT_EQ(out.Resource("BIN", "RESOURCE_FILE0"), package.payloads.at(0));

  // Packing an already packed file takes the Replace path and, given the same package, must
  // reproduce it byte for byte.
  const Packed second = Pack(first.bytes, package);
  EXPECT_EQ(second.placement, ResourcePlacement::Replace);
  EXPECT_EQ(second.bytes, first.bytes);
  // A smaller package shrinks the file and leaves no payload 0 behind.
  TestPackage smaller;
  smaller.payloads = {{1, "x"}};
  const Packed third = Pack(first.bytes, smaller);
  EXPECT_LT(third.bytes.size(), first.bytes.size());
  EXPECT_FALSE(ReadBack(third.bytes).Has(ResourceKey::Name("BIN"), ResourceKey::Name("RESOURCE_FILE0")));
}

// Walks the written directory as the loader does and checks, at every level,
// the order its binary search relies on.
void ExpectLoaderOrder(const std::string& file, uint64_t base, uint32_t offset, int depth) {
  auto u16 = [&](uint64_t at) { return Get16(reinterpret_cast<const unsigned char*>(file.data()) + base + at); };
  auto u32 = [&](uint64_t at) { return Get32(reinterpret_cast<const unsigned char*>(file.data()) + base + at); };
  // A directory is a 16-byte header whose 16-bit words at 12 and 14 count the named and the
  // numbered entries; 8-byte entries follow it.
  const uint32_t named = u16(offset + 12), ids = u16(offset + 14);
  std::u16string previousName;
  uint32_t previousId = 0;
  for (uint32_t i = 0; i < named + ids; ++i) {
    const uint32_t entry = offset + 16 + 8 * i, name = u32(entry), target = u32(entry + 4);
    // The high bit of an entry's name word marks a string name, and every named entry must precede
    // every numbered one.
    ASSERT_EQ((name >> 31) != 0, i < named) << "named entries come first";
    if (i < named) {
      std::u16string text;
      const uint32_t at = name & 0x7FFFFFFF;
      // A name is a 16-bit length followed by UTF-16 units; comparing upper-cased copies matches
      // the case-blind search, so for example Alpha and ALPHB order as ALPHA before ALPHB.
      for (uint32_t k = 0; k < u16(at); ++k) text += UpperCase(static_cast<char16_t>(u16(at + 2 + 2 * k)));
      if (i > 0) {
        EXPECT_LT(previousName, text);
      }
      previousName = text;
    } else {
      if (i > named) {
        EXPECT_LT(previousId, name);
      }
      previousId = name;
    }
    // Only type, name and language are directories; at depth 2 the targets are leaves, so the walk
    // stops there.
    if (depth < 2) ExpectLoaderOrder(file, base, target & 0x7FFFFFFF, depth + 1);
  }
}

// Mixes names that sort differently by byte than by upper case, numbered entries added out of
// order, and payload names whose digits sort as text, such as RESOURCE_FILE10 before
// RESOURCE_FILE2.
TEST(PackImage, DirectoryIsInTheOrderTheLoaderSearches) {
  StubShape shape;
  shape.sections = {Text(), Rsrc()};
  shape.resourceIndex = 1;
  shape.resources = StubResources();
  for (const char* type : {"zeta", "Alpha", "ALPHB", "A"})
    for (const char* name : {"b", "B_", "a", "AA"}) AddPackageResource(shape.resources, type, name, ResourceData::Bytes(type));
  shape.resources[ResourceKey::Id(3)][ResourceKey::Id(7)][ResourceKey::Id(0x409)] = ResourceData::Bytes("3");
  shape.resources[ResourceKey::Id(3)][ResourceKey::Id(2)][ResourceKey::Id(0x411)] = ResourceData::Bytes("3");
  shape.resources[ResourceKey::Id(3)][ResourceKey::Id(2)][ResourceKey::Id(0)] = ResourceData::Bytes("3");
  TestPackage package;
  for (int i : {1, 2, 9, 10, 11, 19, 100}) package.payloads[i] = std::to_string(i);
  const ReadBack out(Pack(BuildImage(shape), package).bytes);
  const Section& rsrc = out.image.sections.back();
  ExpectLoaderOrder(out.bytes, rsrc.pointerToRawData, 0, 0);
  // Lookup is case-blind: alpha finds the type added as Alpha, whose leaves hold that type's name
  // as bytes.
  EXPECT_EQ(out.Resource("BIN", "RESOURCE_FILE10"), "10");
  EXPECT_EQ(out.Resource("alpha", "b"), "Alpha");
}

// A stub with a signature and a symbol overlay: the signature entry must be cleared, and the
// overlay must still end the file intact.
TEST(PackImage, SignatureIsDroppedAndDataAfterTheSectionsMoves) {
  StubShape shape;
  shape.sections = {Text(), Rsrc(), Reloc()};
  shape.resourceIndex = 1;
  shape.relocIndex = 2;
  shape.resources = StubResources();
  shape.overlay = Pattern(18 * 3, 50);
  shape.symbolTable = true;
  shape.signatureSize = 256;
  const Packed packed = Pack(BuildImage(shape), TestPackage());
  EXPECT_TRUE(packed.dropsSignature);
  const ReadBack out(packed.bytes);
  EXPECT_EQ(out.image.Directory(pe::kDirSecurity).rva, 0u);
  EXPECT_EQ(out.image.Directory(pe::kDirSecurity).size, 0u);
  EXPECT_EQ(packed.bytes.substr(out.image.pointerToSymbolTable), shape.overlay);
}

// Found by fuzzing: the overlay was cut at the signature's offset even when
// that lay past the end of the file, and the copy then read past the stub.
TEST(PackImage, SignatureEntryPastTheEndOfTheFileIsDroppedAndTheOverlayKept) {
  StubShape shape;
  shape.sections = {Text(), Rsrc()};
  shape.resourceIndex = 1;
  shape.resources = StubResources();
  shape.overlay = Pattern(18 * 2, 51);
  shape.symbolTable = true;
  std::string stub = BuildImage(shape);
  // In the built image the optional header starts at 0x58 and its 8-byte data directory entries
  // 112 bytes in, as in the PE32+ layout.
  unsigned char* securityEntry = reinterpret_cast<unsigned char*>(stub.data()) + 0x58 + 112 + 8 * pe::kDirSecurity;
  // An offset far beyond the end of the stub, with a nonzero size.
  Put32(securityEntry, static_cast<uint32_t>(stub.size()) + 0xFC0000);
  Put32(securityEntry + 4, 0x18);
  const Packed packed = Pack(stub, TestPackage());
  EXPECT_TRUE(packed.dropsSignature);
  const ReadBack out(packed.bytes);
  EXPECT_EQ(out.image.Directory(pe::kDirSecurity).rva, 0u);
  EXPECT_EQ(packed.bytes.substr(out.image.pointerToSymbolTable), shape.overlay);
}

// Pieces of odd sizes, down to one byte, split 16-bit words across Add calls, and the odd total
// length leaves a last half word; every split must give the one-pass sum.
TEST(PeChecksum, AgreesWithTheTextbookSumHoweverTheBytesArrive) {
  const std::string file = Pattern(100003, 60);
  for (size_t chunk : {1u, 2u, 3u, 7u, 4096u, 65537u, 100003u}) {
    PeChecksum sum;
    for (size_t at = 0; at < file.size(); at += chunk) sum.Add(file.data() + at, std::min(chunk, file.size() - at));
    EXPECT_EQ(sum.Finish(file.size()), ReferenceChecksum(file)) << chunk;
  }
  // A long run of 0xFFFF words exercises the carries.
  const std::string ones(3 << 20, '\xFF');
  PeChecksum sum;
  sum.Add(ones.data(), ones.size());
  EXPECT_EQ(sum.Finish(ones.size()), ReferenceChecksum(ones));
}

// Damage done to a good stub, and a word the refusal must contain.
struct Damage {
  const char* name;
  void (*apply)(std::string& stub);
  const char* says;
};

unsigned char* Byte(std::string& s, size_t at) { return reinterpret_cast<unsigned char*>(s.data()) + at; }
// End of the last section's raw data, so cutting one byte short lands inside that section.
size_t LastSectionEnd(const std::string& s) {
  const MemorySource src(s.data(), s.size(), "s");
  return ReadPeImage(src).RawDataEnd();
}
// File offset of the second section, which in the stub these cases damage is the resource section.
uint32_t ResourceBase(const std::string& s) {
  const MemorySource src(s.data(), s.size(), "s");
  return ReadPeImage(src).sections[1].pointerToRawData;
}

// Offsets follow the built image's PE32+ layout: PE signature at 0x40, file header at 0x44 with
// the section count at 0x46 and characteristics 18 bytes in, optional header at 0x58 with the
// magic first, file alignment at 36 and directories at 112, and 40-byte section headers from 0x58
// + 240 with the virtual address 12 bytes into each.
const Damage kDamage[] = {
    {"Empty", [](std::string& s) { s.clear(); }, "MZ"},
    {"CutInDosHeader", [](std::string& s) { s.resize(50); }, "MZ"},
    {"CutInPeHeader", [](std::string& s) { s.resize(0x60); }, "truncated"},
    {"CutInSectionTable", [](std::string& s) { s.resize(0x150); }, "truncated"},
    {"CutInLastSection", [](std::string& s) { s.resize(LastSectionEnd(s) - 1); }, "truncated"},
    {"NoMz", [](std::string& s) { s[1] = 'X'; }, "MZ"},
    {"NoPeSignature", [](std::string& s) { s[0x41] = 'X'; }, "PE"},
    {"ArmMachine", [](std::string& s) { Put16(Byte(s, 0x44), 0x01C4); }, "neither i686 nor x86_64"},
    {"Dll", [](std::string& s) { Put16(Byte(s, 0x44 + 18), 0x2022); }, "DLL"},
    {"Pe32MagicOnAmd64", [](std::string& s) { Put16(Byte(s, 0x58), 0x10B); }, "does not match"},
    {"OddFileAlignment", [](std::string& s) { Put32(Byte(s, 0x58 + 36), 0x300); }, "alignment"},
    {"NoSections", [](std::string& s) { Put16(Byte(s, 0x46), 0); }, "number of sections"},
    {"SectionsOutOfOrder", [](std::string& s) { Put32(Byte(s, 0x58 + 240 + 40 + 12), 0x1000); }, "out of order"},
    {"SectionOverTheHeaders", [](std::string& s) { Put32(Byte(s, 0x58 + 240 + 12), 0); }, "over the headers"},
    {"RelocationsInAGap", [](std::string& s) { Put32(Byte(s, 0x58 + 112 + 8 * 5), 0x900000); }, "directory 5 lies in no section"},
    {"ResourcesOutsideSections", [](std::string& s) { Put32(Byte(s, 0x58 + 112 + 16), 0x900000); }, "no section"},
    {"DirectoryLoop", [](std::string& s) { Put32(Byte(s, ResourceBase(s) + 16 + 4), 0x80000000); }, "twice"},
    {"LeafOutsideTheFile",
     [](std::string& s) {
       const uint32_t base = ResourceBase(s);
       // target reads a directory's first entry offset with the subdirectory bit cleared; applied
       // three times from the root it reaches the first data entry.
       auto target = [&](uint32_t dir) { return Get32(Byte(s, base + dir + 16 + 4)) & 0x7FFFFFFF; };
       Put32(Byte(s, base + target(target(target(0)))), 0x7FFF0000);  // the first leaf's RVA
     },
     "outside"},
};

class DamagedStubTest : public testing::TestWithParam<Damage> {};

// Only a StubError whose text names the damage passes; any other exception escapes and fails the
// test.
TEST_P(DamagedStubTest, IsRefusedWithAReason) {
  StubShape shape;
  shape.sections = {Text(), Rsrc(), Reloc()};
  shape.resourceIndex = 1;
  shape.relocIndex = 2;
  shape.resources = StubResources();
  std::string stub = BuildImage(shape);
  GetParam().apply(stub);
  try {
    Pack(stub, TestPackage());
    ADD_FAILURE() << "packed into a damaged stub";
  } catch (const StubError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Stubs, DamagedStubTest, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

// Another table inside the old resource section (the imports, here) keeps
// that section: whether it would have been replaced in place or slid over,
// it is renamed and stays, and the imports still read the same.
TEST(PackImage, TablesOfOtherDirectoriesInTheOldResourceSectionKeepIt) {
  // The imports directory is pointed 0x10 bytes into the old resource section for 0x20 bytes, in
  // both the Replace and the SlideDown layout.
  for (const bool last : {true, false}) {
    SCOPED_TRACE(last ? "resources last" : "relocations after the resources");
    StubShape shape;
    shape.sections = {Text(), Rsrc()};
    if (!last) shape.sections.push_back(Reloc()), shape.relocIndex = 2;
    shape.resourceIndex = 1;
    shape.resources = StubResources();
    std::string stub = BuildImage(shape);
    const MemorySource source(stub.data(), stub.size(), "stub");
    const Section rsrc = ReadPeImage(source).sections[1];
    const uint32_t importsAt = 0x58 + 112 + 8 * 1;
    Put32(Byte(stub, importsAt), rsrc.virtualAddress + 0x10);
    Put32(Byte(stub, importsAt + 4), 0x20);
    // These bytes are what the imports directory must still resolve to after packing, wherever
    // that section ends up.
    const std::string imports = stub.substr(rsrc.pointerToRawData + 0x10, 0x20);

    const ReadBack out(Pack(stub, TestPackage()).bytes);
    ASSERT_NE(out.Find(".oldrsrc"), nullptr);
    uint64_t at = 0;
    ASSERT_TRUE(out.image.FileOffsetOf(out.image.Directory(1).rva, 0x20, at));
    EXPECT_EQ(out.bytes.substr(at, 0x20), imports);
  }
}

TEST(PackImage, NoRoomForAnotherSectionHeaderIsRefused) {
  StubShape shape;
  // Four headers end 24 bytes short of the first section: no room for a fifth.
  shape.sections = {Text(), Rsrc(), Data(), {".data2", "2", kData}};
  shape.resourceIndex = 1;
  shape.resources = StubResources();
  // No spare slots leaves the header area only the room the four existing section headers need.
  shape.spareSectionSlots = 0;
  try {
    Pack(BuildImage(shape), TestPackage());
    ADD_FAILURE() << "wrote a section header over the first section";
  } catch (const StubError& e) {
    // The refusal must say there is no room rather than fail later or write over the first
    // section.
    EXPECT_NE(std::string(e.what()).find("no room"), std::string::npos) << e.what();
  }
}

}  // namespace
