/*
 * Implements the key order, the data sources and the package edits of the resource tree. Named
 * keys sort before numbered ones, and names are compared after their ASCII letters are
 * upper-cased. RemovePackage and AddPackageResource edit a tree in place. The package's types,
 * name prefix and language come from the package format.
 */
#include "tools/pack/pe/ResourceTree.h"

#include <algorithm>

#include "package/PackageFormat.h"

namespace pack {
namespace {

bool SameTextIgnoringCase(const std::u16string& text, const char* ascii) {
  std::u16string other;
  for (const char* p = ascii; *p; ++p) other += UpperCase(static_cast<char16_t>(*p));
  if (text.size() != other.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (UpperCase(text[i]) != other[i]) return false;
  return true;
}

bool StartsWithIgnoringCase(const std::u16string& text, const char* ascii) {
  // The prefix is cut to the pattern's length; a text shorter than the pattern gives a shorter
  // prefix, which then fails the size test.
  const std::u16string prefix(text, 0, std::char_traits<char>::length(ascii));
  return SameTextIgnoringCase(prefix, ascii);
}

bool IsPackageType(const ResourceKey& type) {
  return type.named && (SameTextIgnoringCase(type.name, package::kScriptType) ||
                        SameTextIgnoringCase(type.name, package::kBackgroundType) ||
                        SameTextIgnoringCase(type.name, package::kPayloadType));
}

}  // namespace

ResourceKey ResourceKey::Name(const std::string& ascii) { return Name(std::u16string(ascii.begin(), ascii.end())); }

std::string ResourceKey::Text() const {
  if (!named) return "#" + std::to_string(id);
  std::string text;
  // Each code unit at or above 0x80 becomes '?'.
  for (char16_t c : name) text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}

char16_t UpperCase(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool operator<(const ResourceKey& a, const ResourceKey& b) {
  // Named keys sort first: Name("A") < Id(1) is true.
  if (a.named != b.named) return a.named;
  if (!a.named) return a.id < b.id;
  // Example: "abc" sorts before "ABD" because C < D after upper-casing, while "abc" and "ABC"
  // compare equal and so share one map slot.
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char16_t x, char16_t y) { return UpperCase(x) < UpperCase(y); });
}

ResourceData ResourceData::Bytes(std::string bytes) {
  ResourceData d;
  d.size = static_cast<uint32_t>(bytes.size());
  d.owned = std::make_shared<const std::string>(std::move(bytes));
  return d;
}

ResourceData ResourceData::Range(const ByteSource& source, uint64_t offset, uint32_t size) {
  ResourceData d;
  d.source = &source;
  d.offset = offset;
  d.size = size;
  return d;
}

ResourceData ResourceData::Made(uint32_t size, std::function<std::string()> make) {
  ResourceData d;
  d.size = size;
  d.make = std::move(make);
  return d;
}

void RemovePackage(ResourceTree& tree) {
  for (auto type = tree.begin(); type != tree.end();) {
    if (IsPackageType(type->first)) {
      NameMap& names = type->second;
      for (auto name = names.begin(); name != names.end();) {
        const bool ours = name->first.named && StartsWithIgnoringCase(name->first.name, package::kPackageNamePrefix);
        // Only names with the prefix are dropped; numbered entries and other names under these
        // types stay.
        name = ours ? names.erase(name) : std::next(name);
      }
    }
    // Any type left with no names is removed, including one that was already empty when it was
    // read.
    type = type->second.empty() ? tree.erase(type) : std::next(type);
  }
}

void AddPackageResource(ResourceTree& tree, const std::string& type, const std::string& name, ResourceData data) {
  // operator[] creates the type and name levels as needed and overwrites an existing
  // language-neutral leaf of that name.
  tree[ResourceKey::Name(type)][ResourceKey::Name(name)][ResourceKey::Id(package::kLanguageNeutral)] = std::move(data);
}

}  // namespace pack
