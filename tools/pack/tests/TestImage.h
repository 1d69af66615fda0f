// Small executables made to measure for the packer's tests: a section
// layout, an optional resource section, base relocations, data after the
// last section (a symbol table) and a signature, each as a test needs it.
// Nothing in them runs; the round trip through Wine uses real programs.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tools/pack/pe/PeImage.h"
#include "tools/pack/pe/ResourceTree.h"
#include "tools/pack/pe/ResourceWriter.h"

namespace packtest {

constexpr uint32_t kCode = 0x60000020;         // code, execute, read
constexpr uint32_t kData = 0xC0000040;         // initialised data, read, write
constexpr uint32_t kRelocations = 0x42000040;  // initialised data, discardable, read
constexpr uint32_t kDebug = 0x42000040;        // as ld marks .debug_*
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;

struct TestSection {
  std::string name;
  std::string bytes;
  uint32_t characteristics = kData;
};

struct StubShape {
  bool pe32Plus = true;
  std::vector<TestSection> sections;
  int resourceIndex = -1;        // that section holds a directory of `resources`
  pack::ResourceTree resources;  // leaves with owned bytes only
  int relocIndex = -1;           // the base relocation directory is that section
  std::string overlay;           // bytes after the last section
  bool symbolTable = false;      // PointerToSymbolTable points at the overlay
  uint32_t signatureSize = 0;    // an Authenticode blob after the overlay
  int spareSectionSlots = 1;     // room for more section headers
};

// The textbook algorithm, one word at a time, with the checksum field (if
// any) taken as zero.
inline uint32_t ReferenceChecksum(std::string file, size_t checksumAt = std::string::npos) {
  const size_t length = file.size();
  if (checksumAt != std::string::npos) std::fill_n(file.begin() + static_cast<long>(checksumAt), 4, '\0');
  if (file.size() % 2) file += '\0';
  uint32_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    const uint32_t low = static_cast<unsigned char>(file[i]), high = static_cast<unsigned char>(file[i + 1]);
    sum += low | high << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<uint32_t>(length);
}

inline std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::mt19937 random(seed);
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// The resource section's bytes for a tree of owned leaves, mapped at rva.
inline std::string ResourceSectionBytes(const pack::ResourceTree& tree, uint32_t rva) {
  const pack::ResourceSectionLayout layout = pack::LayOutResources(tree, rva);
  std::string bytes = layout.directory;
  for (const auto& p : layout.data) {
    bytes.resize(p.offset, '\0');
    bytes += *p.data->owned;
  }
  return bytes;
}

inline std::string BuildImage(StubShape shape) {
  using pack::Put16;
  using pack::Put32;
  const uint32_t optionalSize = shape.pe32Plus ? 240 : 224;
  const uint32_t tableAt = 0x40 + 24 + optionalSize;
  const uint32_t slots = static_cast<uint32_t>(shape.sections.size() + static_cast<size_t>(shape.spareSectionSlots));
  const uint32_t headersSize = static_cast<uint32_t>(pack::AlignUp(tableAt + 40 * slots, kFileAlignment));
  std::string file(headersSize, '\0');
  auto at = [&file](uint32_t offset) { return reinterpret_cast<unsigned char*>(file.data()) + offset; };

  uint32_t va = kSectionAlignment, initialised = 0;
  std::vector<uint32_t> vas;
  for (size_t i = 0; i < shape.sections.size(); ++i) {
    TestSection& s = shape.sections[i];
    if (static_cast<int>(i) == shape.resourceIndex) s.bytes = ResourceSectionBytes(shape.resources, va);
    const uint32_t raw = static_cast<uint32_t>(pack::AlignUp(s.bytes.size(), kFileAlignment));
    unsigned char* h = at(tableAt + 40 * static_cast<uint32_t>(i));
    std::copy(s.name.begin(), s.name.end(), h);
    Put32(h + 8, static_cast<uint32_t>(s.bytes.size()));
    Put32(h + 12, va);
    Put32(h + 16, raw);
    Put32(h + 20, static_cast<uint32_t>(file.size()));
    Put32(h + 36, s.characteristics);
    file += s.bytes;
    file.resize(file.size() + raw - s.bytes.size(), '\0');
    if (s.characteristics & pack::pe::kScnInitializedData) initialised += raw;
    vas.push_back(va);
    va = static_cast<uint32_t>(pack::AlignUp(va + s.bytes.size() + 1, kSectionAlignment));
  }
  const uint32_t overlayAt = static_cast<uint32_t>(file.size());
  file += shape.overlay;
  const uint32_t signatureAt = static_cast<uint32_t>(file.size());
  file += std::string(shape.signatureSize, '\x5A');

  file[0] = 'M', file[1] = 'Z';
  Put32(at(0x3C), 0x40);
  file.replace(0x40, 4, std::string("PE\0\0", 4));
  unsigned char* fh = at(0x44);
  Put16(fh, shape.pe32Plus ? pack::pe::kMachineAmd64 : pack::pe::kMachineI386);
  Put16(fh + 2, static_cast<uint16_t>(shape.sections.size()));
  Put32(fh + 8, shape.symbolTable ? overlayAt : 0);
  Put32(fh + 12, shape.symbolTable ? static_cast<uint32_t>(shape.overlay.size() / 18) : 0);
  Put16(fh + 16, static_cast<uint16_t>(optionalSize));
  Put16(fh + 18, static_cast<uint16_t>(shape.pe32Plus ? 0x0022 : 0x0102));
  unsigned char* oh = at(0x58);
  Put16(oh, shape.pe32Plus ? 0x20B : 0x10B);
  Put32(oh + 8, initialised);
  Put32(oh + 32, kSectionAlignment);
  Put32(oh + 36, kFileAlignment);
  Put32(oh + 56, va);
  Put32(oh + 60, headersSize);
  Put16(oh + 68, 3);
  const uint32_t dirs = shape.pe32Plus ? 112 : 96;
  Put32(oh + dirs - 4, 16);
  auto setDirectory = [&](uint32_t index, uint32_t rva, uint32_t size) {
    Put32(oh + dirs + 8 * index, rva);
    Put32(oh + dirs + 8 * index + 4, size);
  };
  auto setSectionDirectory = [&](uint32_t index, int section) {
    if (section < 0) return;
    const auto s = static_cast<size_t>(section);
    setDirectory(index, vas[s], static_cast<uint32_t>(shape.sections[s].bytes.size()));
  };
  setSectionDirectory(2, shape.resourceIndex);
  setSectionDirectory(5, shape.relocIndex);
  if (shape.signatureSize) setDirectory(4, signatureAt, shape.signatureSize);
  return file;
}

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end of the test.
class TempDir {
public:
  TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("pelkorpack-test-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& relative = "") const { return (path_ / relative).string(); }
  void Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    return names;
  }

private:
  std::filesystem::path path_;
};

}  // namespace packtest
