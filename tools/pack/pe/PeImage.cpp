/*
 * Parses and checks the headers of a Windows executable, reading at most its first megabyte.
 * ReadPeImage reads that prefix once, then decodes the file header, the optional header and the
 * section table in that order. Each step relies on offsets the step before it stored into the
 * PeImage. Every failed check throws StubError with a message naming the fault, so a caller gets
 * either a fully checked image or an exception. The data directories are then checked against the
 * section layout, and the header bytes are kept, trimmed to SizeOfHeaders.
 */
#include "tools/pack/pe/PeImage.h"

#include <algorithm>
#include <cstdio>

namespace pack {
namespace {

constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint16_t kFileExecutable = 0x0002;
constexpr uint16_t kFileDll = 0x2000;
// Only this prefix is read, so the headers, the section table and the data directories must all
// lie within it or the file is rejected.
constexpr uint32_t kMaxHeaderBytes = 1u << 20;
constexpr uint16_t kMaxSections = 96;

[[noreturn]] void Corrupt(const std::string& what) { throw StubError(what); }

std::string Hex(uint64_t v) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
  return buffer;
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

const unsigned char* Bytes(const std::string& s, uint64_t at) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

void ReadFileHeader(const std::string& head, uint64_t fileSize, PeImage& image) {
  // The 64 bytes cover the DOS header up to the field at 0x3C, which holds the offset of the PE
  // signature.
  if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z') Corrupt("not a Windows program (no \"MZ\" header)");
  const uint32_t peOffset = Get32(Bytes(head, 0x3C));
  // The 24 bytes are the four-byte signature plus the 20-byte file header; the message tells a
  // short file apart from a header placed beyond the prefix that was read.
  if (uint64_t{peOffset} + 24 > head.size())
    Corrupt(fileSize < uint64_t{peOffset} + 24 ? "truncated: the file ends inside its PE header"
                                              : "the PE header lies beyond the first megabyte");
  if (head.compare(peOffset, 4, std::string("PE\0\0", 4)) != 0) Corrupt("not a Windows program (no \"PE\" signature)");
  image.fileHeaderOffset = peOffset + 4;
  const unsigned char* fh = Bytes(head, image.fileHeaderOffset);
  image.machine = Get16(fh);
  if (image.machine != pe::kMachineI386 && image.machine != pe::kMachineAmd64)
    Corrupt("machine type " + Hex(image.machine) + " is neither i686 nor x86_64");
  const uint16_t characteristics = Get16(fh + 18);
  // Both bits are checked: an image flagged as a DLL is refused even if it is executable, and so
  // is anything without the executable bit.
  if (!(characteristics & kFileExecutable) || (characteristics & kFileDll))
    Corrupt("not an executable program (a DLL or an object file)");
  image.pointerToSymbolTable = Get32(fh + 8);
  image.numberOfSymbols = Get32(fh + 12);
  image.optionalHeaderOffset = image.fileHeaderOffset + 20;
  // SizeOfOptionalHeader, at +16, places the section table; ReadOptionalHeader checks it against
  // the fixed part later.
  image.sectionTableOffset = image.optionalHeaderOffset + Get16(fh + 16);
}

void ReadOptionalHeader(const std::string& head, PeImage& image) {
  // Recovered from the two offsets ReadFileHeader stored, so this must run after it.
  const uint16_t optionalSize = static_cast<uint16_t>(image.sectionTableOffset - image.optionalHeaderOffset);
  if (image.optionalHeaderOffset + 2u > head.size()) Corrupt("truncated: the file ends inside its optional header");
  const unsigned char* oh = Bytes(head, image.optionalHeaderOffset);
  const uint16_t magic = Get16(oh);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) Corrupt("unknown optional header magic " + Hex(magic));
  image.pe32Plus = magic == kMagicPe32Plus;
  // PE32+ is accepted only with x86_64, and PE32 only with i686.
  if (image.pe32Plus != (image.machine == pe::kMachineAmd64))
    Corrupt("the optional header does not match the machine type");
  // Length of the optional header up to its data directories; the directory count is its last four
  // bytes, at offset 92 or 108.
  const uint32_t fixed = image.pe32Plus ? 112 : 96;
  if (image.optionalHeaderOffset + uint64_t{optionalSize} > head.size())
    Corrupt("truncated: the file ends inside its optional header");
  if (optionalSize < fixed) Corrupt("the optional header is too short");
  image.sizeOfInitializedData = Get32(oh + 8);
  image.sectionAlignment = Get32(oh + 32);
  image.fileAlignment = Get32(oh + 36);
  image.sizeOfHeaders = Get32(oh + 60);
  const uint32_t count = Get32(oh + fixed - 4);
  if (count <= pe::kDirResource) Corrupt("the header has no slot for a resource directory");
  // Example: a PE32 header with 16 directories needs 96 + 128 = 224 bytes of optional header. Only
  // the first 16 are kept, and Directory answers zero for any index beyond them.
  if (uint64_t{fixed} + uint64_t{count} * 8 > optionalSize) Corrupt("the data directories overrun the optional header");
  for (uint32_t i = 0; i < count && i < 16; ++i)
    image.directories.push_back({Get32(oh + fixed + 8 * i), Get32(oh + fixed + 8 * i + 4)});
  // Excluding zero also keeps AlignUp from dividing by zero. For example, 0x200 passes because
  // 0x200 & 0x1FF is 0.
  if (!IsPowerOfTwo(image.fileAlignment) || !IsPowerOfTwo(image.sectionAlignment) ||
      image.fileAlignment > 0x10000 || image.sectionAlignment < image.fileAlignment)
    Corrupt("invalid file or section alignment");
}

void ReadSections(const std::string& head, uint64_t fileSize, PeImage& image) {
  const uint16_t count = Get16(Bytes(head, image.NumberOfSectionsOffset()));
  if (count == 0 || count > kMaxSections) Corrupt("invalid number of sections (" + std::to_string(count) + ")");
  const uint64_t tableEnd = image.sectionTableOffset + uint64_t{count} * pe::kSectionHeaderSize;
  if (tableEnd > image.sizeOfHeaders || image.sizeOfHeaders > head.size())
    Corrupt(fileSize < image.sizeOfHeaders ? "truncated: the file ends inside its headers"
                                           : "the section table overruns the headers");
  // In memory the headers take the first pages; a section there would also
  // leave the next one written at address 0, where no directory can point.
  const uint64_t headersEnd = AlignUp(image.sizeOfHeaders, image.sectionAlignment);
  // Sections must rise in memory without overlapping: each must start at or after the previous
  // one's mapped end.
  uint64_t previousEnd = 0;
  for (uint16_t i = 0; i < count; ++i) {
    Section s;
    const unsigned char* h = Bytes(head, image.SectionHeaderOffset(i));
    std::copy(h, h + pe::kSectionHeaderSize, s.header.begin());
    s.virtualSize = Get32(h + 8);
    s.virtualAddress = Get32(h + 12);
    s.sizeOfRawData = Get32(h + 16);
    s.pointerToRawData = Get32(h + 20);
    s.characteristics = Get32(h + 36);
    // A section with no raw data has no file range to check.
    if (s.sizeOfRawData != 0 && s.RawEnd() > fileSize)
      Corrupt("truncated: section " + s.Name() + " ends at byte " + Hex(s.RawEnd()) + " of a file of " +
              Hex(fileSize) + " bytes");
    if (s.sizeOfRawData != 0 && s.pointerToRawData < image.sizeOfHeaders)
      Corrupt("section " + s.Name() + " overlaps the headers");
    // With SizeOfHeaders 0x400 and SectionAlignment 0x1000, headersEnd is 0x1000, so no section
    // may start below 0x1000.
    if (s.virtualAddress < headersEnd) Corrupt("section " + s.Name() + " lies over the headers in memory");
    if (s.virtualAddress < previousEnd || s.virtualAddress % image.sectionAlignment != 0)
      Corrupt("section " + s.Name() + " is out of order or misaligned in memory");
    previousEnd = s.VirtualEnd();
    image.sections.push_back(s);
  }
  // VirtualEnd is computed in 64 bits, so an image reaching past 4 GiB shows up here instead of
  // wrapping.
  if (previousEnd > 0xFFFFFFFFull) Corrupt("the image exceeds 4 GiB");
}

// Every table the headers point to lies in the headers or inside one
// section: one pointing into a gap would, once a section is added there, be
// read from the package's bytes. The signature's entry is a file offset.
void CheckDirectories(const PeImage& image) {
  for (uint32_t d = 0; d < image.directories.size(); ++d) {
    const DataDirectory dir = image.Directory(d);
    // The security entry holds a file offset, not an address, and an empty entry points nowhere.
    if (d == pe::kDirSecurity || dir.size == 0) continue;
    const uint64_t end = uint64_t{dir.rva} + dir.size;
    const int in = image.SectionOf(dir.rva);
    // A table must end inside the headers or inside the mapped part of the section holding its
    // start; one that spans two sections is refused.
    if (end <= image.sizeOfHeaders || (in >= 0 && end <= image.sections[static_cast<size_t>(in)].VirtualEnd()))
      continue;
    Corrupt("data directory " + std::to_string(d) + " lies in no section");
  }
}

}  // namespace

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Bytes 78 56 34 12 give 0x12345678.
uint32_t Get32(const unsigned char* p) { return uint32_t{Get16(p)} | uint32_t{Get16(p + 2)} << 16; }
void Put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

std::string Section::Name() const {
  std::string name(reinterpret_cast<const char*>(header.data()), 8);
  // The name field is eight bytes, null-padded only when the name is shorter, so a full
  // eight-character name has no terminator.
  name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
  return '"' + name + '"';
}

int PeImage::SectionOf(uint32_t rva) const {
  for (size_t i = 0; i < sections.size(); ++i)
    if (sections[i].Holds(rva)) return static_cast<int>(i);
  return -1;
}

// Fails unless the whole range fits within both the raw data and the mapped size, so the offset
// names bytes that are present in the file and mapped by the loader.
bool PeImage::FileOffsetOf(uint32_t rva, uint32_t size, uint64_t& offset) const {
  const int i = SectionOf(rva);
  if (i < 0) return false;
  const Section& s = sections[static_cast<size_t>(i)];
  const uint64_t within = rva - s.virtualAddress;
  if (within + size > s.sizeOfRawData || within + size > s.MappedSize()) return false;
  offset = s.pointerToRawData + within;
  return true;
}

uint64_t PeImage::RawDataEnd() const {
  uint64_t end = sizeOfHeaders;
  for (const Section& s : sections)
    if (s.sizeOfRawData != 0) end = std::max(end, s.RawEnd());
  return end;
}

PeImage ReadPeImage(const ByteSource& source) {
  PeImage image;
  image.fileSize = source.Size();
  // A file shorter than the prefix gives a shorter head; each reader checks its own reads against
  // head.size().
  std::string head(static_cast<size_t>(std::min<uint64_t>(image.fileSize, kMaxHeaderBytes)), '\0');
  source.ReadAt(0, head.data(), head.size());
  ReadFileHeader(head, image.fileSize, image);
  ReadOptionalHeader(head, image);
  ReadSections(head, image.fileSize, image);
  CheckDirectories(image);
  // ReadSections made sure SizeOfHeaders fits within head, so this only trims.
  head.resize(image.sizeOfHeaders);
  image.headers = std::move(head);
  return image;
}

}  // namespace pack
