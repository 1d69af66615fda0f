// The headers of a Windows executable (PE32 or PE32+), read and checked
// without Windows: enough to find the resource directory and to rebuild the
// section holding it.
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/pack/os/ByteSource.h"

namespace pack {

// Sections start at multiples of the image's alignments.
constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

namespace pe {
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint32_t kDirSecurity = 4;
constexpr uint32_t kDirResource = 2;
constexpr uint32_t kDirBaseReloc = 5;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kScnInitializedData = 0x00000040;
constexpr uint32_t kScnMemDiscardable = 0x02000000;
constexpr uint32_t kScnMemRead = 0x40000000;

// The resource directory: a tree of tables (type, name, language), each a
// 16-byte header followed by 8-byte entries, whose leaves are 16-byte data
// entries. The high bit of an entry's first word marks a name given as a
// string, that of its second word a subtable rather than a leaf.
constexpr uint32_t kResDirectoryHeaderSize = 16;
constexpr uint32_t kResEntrySize = 8;
constexpr uint32_t kResDataEntrySize = 16;
constexpr uint32_t kResNamedEntry = 0x80000000u;
constexpr uint32_t kResSubdirectory = 0x80000000u;
}  // namespace pe

// The stub cannot take a package: not a program we can write into, or damaged.
class StubError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct Section {
  std::array<unsigned char, pe::kSectionHeaderSize> header{};  // as stored
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t sizeOfRawData = 0;
  uint32_t pointerToRawData = 0;
  uint32_t characteristics = 0;

  std::string Name() const;
  // Some linkers leave VirtualSize 0 and mean the raw size.
  uint32_t MappedSize() const { return virtualSize != 0 ? virtualSize : sizeOfRawData; }
  uint64_t VirtualEnd() const { return uint64_t{virtualAddress} + MappedSize(); }
  uint64_t RawEnd() const { return uint64_t{pointerToRawData} + sizeOfRawData; }
  bool Holds(uint32_t rva) const { return rva >= virtualAddress && rva < VirtualEnd(); }
};

struct DataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

struct PeImage {
  uint64_t fileSize = 0;
  std::string headers;  // the first SizeOfHeaders bytes, as stored
  uint16_t machine = 0;
  bool pe32Plus = false;
  uint32_t fileHeaderOffset = 0;
  uint32_t optionalHeaderOffset = 0;
  uint32_t sectionTableOffset = 0;
  uint32_t fileAlignment = 0;
  uint32_t sectionAlignment = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t sizeOfInitializedData = 0;
  uint32_t pointerToSymbolTable = 0;
  uint32_t numberOfSymbols = 0;
  std::vector<DataDirectory> directories;
  std::vector<Section> sections;

  uint32_t NumberOfSectionsOffset() const { return fileHeaderOffset + 2; }
  uint32_t PointerToSymbolTableOffset() const { return fileHeaderOffset + 8; }
  uint32_t SizeOfInitializedDataOffset() const { return optionalHeaderOffset + 8; }
  uint32_t SizeOfImageOffset() const { return optionalHeaderOffset + 56; }
  uint32_t CheckSumOffset() const { return optionalHeaderOffset + 64; }
  uint32_t DirectoryOffset(uint32_t index) const { return optionalHeaderOffset + (pe32Plus ? 112 : 96) + 8 * index; }
  uint32_t SectionHeaderOffset(size_t index) const {
    return sectionTableOffset + static_cast<uint32_t>(index) * pe::kSectionHeaderSize;
  }

  DataDirectory Directory(uint32_t index) const {
    return index < directories.size() ? directories[index] : DataDirectory();
  }
  // Index of the section whose mapped range holds rva, or -1.
  int SectionOf(uint32_t rva) const;
  // The file offset of size bytes at rva, when they lie in one section's raw data.
  bool FileOffsetOf(uint32_t rva, uint32_t size, uint64_t& offset) const;
  // End of the last section's raw data: what follows is not mapped.
  uint64_t RawDataEnd() const;
};

PeImage ReadPeImage(const ByteSource& source);

// Little-endian fields of a byte buffer.
uint16_t Get16(const unsigned char* p);
uint32_t Get32(const unsigned char* p);
void Put16(unsigned char* p, uint16_t v);
void Put32(unsigned char* p, uint32_t v);

}  // namespace pack
