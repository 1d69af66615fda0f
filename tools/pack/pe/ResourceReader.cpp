/*
 * Walks the three-level resource directory of a stub and builds a ResourceTree whose leaves are
 * ranges of the stub's bytes. ReadResources finds the section holding the directory. It hands a
 * DirectoryReader the directory's file offset and the number of bytes left in that section. Nested
 * ReadLevel calls visit the type, name and language tables, and Data turns each leaf into a range.
 * Any inconsistency throws StubError, prefixed with "damaged resource directory".
 */
#include "tools/pack/pe/ResourceReader.h"

#include <algorithm>
#include <set>

namespace pack {
namespace {


[[noreturn]] void Corrupt(const std::string& what) { throw StubError("damaged resource directory: " + what); }

// The directory lies in one section's raw data; every offset in it counts
// from the directory's start and is checked before it is read.
class DirectoryReader {
public:
  DirectoryReader(const PeImage& image, const ByteSource& source, uint64_t base, uint32_t limit)
      : FImage(image), FSource(source), FBase(base), FLimit(limit) {}

  template <class Leaf>
  void ReadLevel(uint32_t offset, int depth, Leaf&& onEntry) {
    // Every table offset read is recorded, so a cycle, or a table shared by two entries, throws
    // instead of looping or duplicating data.
    if (!FVisited.insert(offset).second) Corrupt("a directory is reached twice");
    unsigned char header[pe::kResDirectoryHeaderSize];
    Read(offset, header, sizeof header);
    // The count of named entries (+12) comes first, then the count of numbered ones (+14);
    // together they are read as one run of entries.
    const uint32_t count = uint32_t{Get16(header + 12)} + Get16(header + 14);
    for (uint32_t i = 0; i < count; ++i) {
      unsigned char entry[pe::kResEntrySize];
      Read(offset + pe::kResDirectoryHeaderSize + i * pe::kResEntrySize, entry, sizeof entry);
      // The first run of entries, as many as the named count, must all be named and the rest must
      // be numbered.
      const ResourceKey key = Key(Get32(entry), i < Get16(header + 12));
      const uint32_t target = Get32(entry + 4);
      const bool isDirectory = (target & pe::kResSubdirectory) != 0;
      // Levels 0 and 1 must point to subtables, and level 2 to data entries.
      if (isDirectory != (depth < 2)) Corrupt("the tree is not three levels deep (type, name, language)");
      onEntry(key, target & ~pe::kResSubdirectory);
    }
  }

  ResourceData Data(uint32_t offset) {
    unsigned char entry[pe::kResDataEntrySize];
    Read(offset, entry, sizeof entry);
    const uint32_t rva = Get32(entry), size = Get32(entry + 4);
    uint64_t fileOffset = 0;
    // An empty leaf skips the lookup and becomes a zero-length range at offset 0.
    if (size != 0 && !FImage.FileOffsetOf(rva, size, fileOffset)) Corrupt("resource data lies outside the file");
    ResourceData data = ResourceData::Range(FSource, fileOffset, size);
    data.codePage = Get32(entry + 8);
    return data;
  }

private:
  void Read(uint64_t offset, void* buffer, uint32_t size) {
    // offset is 64-bit here, so offset plus size cannot wrap below the limit.
    if (offset + size > FLimit) Corrupt("an entry lies beyond the end of the directory's section");
    FSource.ReadAt(FBase + offset, buffer, size);
  }

  ResourceKey Key(uint32_t nameField, bool expectNamed) {
    const bool named = (nameField & pe::kResNamedEntry) != 0;
    if (named != expectNamed) Corrupt("named and numbered entries are mixed up");
    if (!named) return ResourceKey::Id(static_cast<uint16_t>(nameField));
    const uint32_t at = nameField & ~pe::kResNamedEntry;
    unsigned char length[2];
    Read(at, length, 2);
    // A name is a 16-bit length in code units followed by that many UTF-16LE units, at an offset
    // counted from the directory's start.
    std::string bytes(2u * Get16(length), '\0');
    Read(at + 2, bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::u16string name;
    for (size_t i = 0; i < bytes.size(); i += 2)
      name += static_cast<char16_t>(Get16(reinterpret_cast<const unsigned char*>(bytes.data()) + i));
    return ResourceKey::Name(name);
  }

  const PeImage& FImage;
  const ByteSource& FSource;
  uint64_t FBase;
  uint32_t FLimit;
  std::set<uint32_t> FVisited;
};

template <class Map, class Value>
void InsertUnique(Map& map, const ResourceKey& key, Value value) {
  // Keys compare with case folded, so two names that differ only in case also count as a
  // duplicate.
  if (!map.emplace(key, std::move(value)).second) Corrupt("the name " + key.Text() + " occurs twice");
}

}  // namespace

ResourceTree ReadResources(const PeImage& image, const ByteSource& source) {
  ResourceTree tree;
  const DataDirectory dir = image.Directory(pe::kDirResource);
  // A zero address means there are no resources, and the tree stays empty.
  if (dir.rva == 0) return tree;
  const int index = image.SectionOf(dir.rva);
  if (index < 0) Corrupt("its address lies in no section");
  const Section& section = image.sections[static_cast<size_t>(index)];
  const uint32_t within = dir.rva - section.virtualAddress;
  if (within >= section.sizeOfRawData) Corrupt("it lies outside the file");
  // SectionOf already found rva inside the mapped size, and within < sizeOfRawData was checked, so
  // this cannot underflow; reads stop wherever raw or mapped data ends first.
  const uint32_t limit = std::min(section.sizeOfRawData, section.MappedSize()) - within;
  DirectoryReader reader(image, source, uint64_t{section.pointerToRawData} + within, limit);
  reader.ReadLevel(0, 0, [&](const ResourceKey& type, uint32_t typeAt) {
    NameMap names;
    reader.ReadLevel(typeAt, 1, [&](const ResourceKey& name, uint32_t nameAt) {
      LanguageMap languages;
      reader.ReadLevel(nameAt, 2, [&](const ResourceKey& language, uint32_t dataAt) {
        InsertUnique(languages, language, reader.Data(dataAt));
      });
      InsertUnique(names, name, std::move(languages));
    });
    InsertUnique(tree, type, std::move(names));
  });
  return tree;
}

}  // namespace pack
