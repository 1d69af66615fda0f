// The resources of an executable as the loader sees them: types, names and
// languages, each level keyed by a string or a number, with the data at the
// leaves. The maps keep the order the loader's binary search needs: named
// entries first, by their upper-case UTF-16 code units, then numbers ascending.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tools/pack/os/ByteSource.h"

namespace pack {

struct ResourceKey {
  bool named = false;
  uint16_t id = 0;
  std::u16string name;

  static ResourceKey Id(uint16_t id) { return {false, id, {}}; }
  static ResourceKey Name(std::u16string name) { return {true, 0, std::move(name)}; }
  static ResourceKey Name(const std::string& ascii);
  std::string Text() const;  // for messages
};

// Windows compares resource names with case folded; the packer folds ASCII
// letters, which is all that names written by resource compilers hold.
char16_t UpperCase(char16_t c);
bool operator<(const ResourceKey& a, const ResourceKey& b);

// Where a resource's bytes come from: a range of a source that outlives the
// tree (the stub, a payload file), bytes the tree owns, or bytes of a known
// size made when they are written, from what was written before them (the
// payload sums, measured as the payloads go out).
struct ResourceData {
  const ByteSource* source = nullptr;
  uint64_t offset = 0;
  uint32_t size = 0;
  uint32_t codePage = 0;
  std::shared_ptr<const std::string> owned;
  std::function<std::string()> make;

  static ResourceData Bytes(std::string bytes);
  static ResourceData Range(const ByteSource& source, uint64_t offset, uint32_t size);
  static ResourceData Made(uint32_t size, std::function<std::string()> make);
};

using LanguageMap = std::map<ResourceKey, ResourceData>;
using NameMap = std::map<ResourceKey, LanguageMap>;
using ResourceTree = std::map<ResourceKey, NameMap>;

// Removes every package resource: names beginning "RESOURCE_" under the
// package's three types.
void RemovePackage(ResourceTree& tree);
// Adds one package resource, language-neutral, replacing one of that name.
void AddPackageResource(ResourceTree& tree, const std::string& type, const std::string& name, ResourceData data);

}  // namespace pack
