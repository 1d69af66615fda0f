/*
 * Lays out a resource section in two passes over the tree. PlanTables sizes the type, name and
 * language directories, the data entries and the name strings, and fixes where each region starts.
 * Build then fills a zeroed block in one walk, pointing each entry at offsets inside those
 * regions. Each resource gets an 8-byte aligned offset past the block, and every name string is
 * appended in the order its key is met.
 */
#include "tools/pack/pe/ResourceWriter.h"

#include "tools/pack/pe/PeImage.h"

namespace pack {
namespace {

constexpr uint64_t kDataAlignment = 8;

template <class Map>
uint32_t DirectorySize(const Map& map) {
  // A directory is its header plus one entry per key, so a map of three keys takes the header and
  // three entries.
  return pe::kResDirectoryHeaderSize + pe::kResEntrySize * static_cast<uint32_t>(map.size());
}

// A named key costs a 16-bit length plus two bytes per code unit, so a name of four units takes 10
// bytes; ID keys cost nothing.
uint32_t StringSize(const ResourceKey& key) { return key.named ? 2 + 2 * static_cast<uint32_t>(key.name.size()) : 0; }

// Offsets of every table, fixed before anything is written, so that each
// entry can point at what follows it.
class Builder {
public:
  explicit Builder(const ResourceTree& tree) : FTree(tree) {}

  ResourceSectionLayout Build(uint32_t sectionRva) {
    PlanTables();
    ResourceSectionLayout layout;
    // The block ends where the strings end, and it is zero-filled so that header fields never
    // written stay zero.
    layout.directory.assign(FStringsAt + FStringsSize, '\0');
    FOut = reinterpret_cast<unsigned char*>(layout.directory.data());
    // A block of 0x13A bytes puts the first resource at 0x140.
    uint64_t dataAt = AlignUp(layout.directory.size(), kDataAlignment);
    // These cursors advance in the same order in which PlanTables summed the sizes, so each
    // directory and data entry lands inside its planned region.
    uint32_t typeDir = DirectorySize(FTree), nameDir = FNamesAt, dataEntry = FDataEntriesAt;
    WriteHeader(0, FTree);
    uint32_t typeIndex = 0;
    for (const auto& [type, names] : FTree) {
      WriteEntry(0, typeIndex++, type, typeDir | pe::kResSubdirectory);
      WriteHeader(typeDir, names);
      uint32_t nameIndex = 0;
      for (const auto& [name, languages] : names) {
        WriteEntry(typeDir, nameIndex++, name, nameDir | pe::kResSubdirectory);
        WriteHeader(nameDir, languages);
        uint32_t languageIndex = 0;
        for (const auto& [language, data] : languages) {
          WriteEntry(nameDir, languageIndex++, language, dataEntry);
          // The data entry holds an RVA, not a section offset, so sectionRva is added.
          Put32(FOut + dataEntry, static_cast<uint32_t>(sectionRva + dataAt));
          Put32(FOut + dataEntry + 4, data.size);
          Put32(FOut + dataEntry + 8, data.codePage);
          layout.data.push_back({dataAt, &data});
          dataAt = AlignUp(dataAt + data.size, kDataAlignment);
          dataEntry += pe::kResDataEntrySize;
        }
        nameDir += DirectorySize(languages);
      }
      typeDir += DirectorySize(names);
    }
    // The size stops at the last resource's final byte, with no trailing alignment; with no leaves
    // it is just the block.
    layout.size = layout.data.empty() ? layout.directory.size() : layout.data.back().offset + layout.data.back().data->size;
    return layout;
  }

private:
  void PlanTables() {
    uint32_t typeTables = 0, nameTables = 0, leaves = 0;
    for (const auto& [type, names] : FTree) {
      typeTables += DirectorySize(names);
      FStringsSize += StringSize(type);
      for (const auto& [name, languages] : names) {
        nameTables += DirectorySize(languages);
        FStringsSize += StringSize(name);
        for (const auto& [language, data] : languages) {
          FStringsSize += StringSize(language);
          ++leaves;
        }
      }
    }
    FNamesAt = DirectorySize(FTree) + typeTables;
    FDataEntriesAt = FNamesAt + nameTables;
    FStringsAt = FDataEntriesAt + leaves * pe::kResDataEntrySize;
    FNextString = FStringsAt;
  }

  template <class Map>
  void WriteHeader(uint32_t at, const Map& map) {
    uint16_t named = 0;
    for (const auto& entry : map)
      if (entry.first.named) ++named;
    Put16(FOut + at + 12, named);
    // Named entries are counted at offset 12 and ID entries at offset 14.
    Put16(FOut + at + 14, static_cast<uint16_t>(map.size() - named));
  }

  void WriteEntry(uint32_t directory, uint32_t index, const ResourceKey& key, uint32_t target) {
    unsigned char* entry = FOut + directory + pe::kResDirectoryHeaderSize + index * pe::kResEntrySize;
    // A named entry stores the string's offset with the named flag set.
    Put32(entry, key.named ? (WriteString(key.name) | pe::kResNamedEntry) : key.id);
    Put32(entry + 4, target);
  }

  uint32_t WriteString(const std::u16string& name) {
    const uint32_t at = FNextString;
    Put16(FOut + at, static_cast<uint16_t>(name.size()));
    for (size_t i = 0; i < name.size(); ++i) Put16(FOut + at + 2 + 2 * i, name[i]);
    FNextString += 2 + 2 * static_cast<uint32_t>(name.size());
    return at;
  }

  const ResourceTree& FTree;
  unsigned char* FOut = nullptr;
  // FNextString starts at FStringsAt and ends at FStringsAt + FStringsSize, because both passes
  // visit the same keys.
  uint32_t FNamesAt = 0, FDataEntriesAt = 0, FStringsAt = 0, FStringsSize = 0, FNextString = 0;
};

}  // namespace

ResourceSectionLayout LayOutResources(const ResourceTree& tree, uint32_t sectionRva) {
  return Builder(tree).Build(sectionRva);
}

}  // namespace pack
