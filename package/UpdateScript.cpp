/*
 * Parses the update parts of a script into an UpdateScript, and turns a ProductRoot level count
 * into a folder. ReadUpdateScript reads the sections in a fixed order through one Reader. The
 * Reader's FSeen set refuses a name repeated within one section. The first fault stops the rest
 * and comes back as text naming the section and the entry. Names go through CheckEntryName, and
 * ProductRoot may hold only ".." parts. ApplyProductRoot then walks that many folders up a path
 * that ends in a delimiter.
 */
#include "package/UpdateScript.h"

#include <set>

#include "package/EntryName.h"
#include "package/PackageFormat.h"
#include "package/Ttinycnf.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace package {
namespace {

// Caps the ".." parts of ProductRoot; a seventeenth makes the value fail.
constexpr int kMaxProductRootLevels = 16;

// The fields before a name, split at single spaces; the name is the rest
// and may hold spaces of its own.
bool SplitFields(const std::string& entry, size_t count, std::vector<std::string>& fields, std::string& name) {
  // For count 2, "120 ab old x.dll" gives the fields "120" and "ab" and the name "old x.dll". Two
  // spaces in a row, or too few fields, fail it. The name may come out empty, and callers refuse
  // that through UsableName.
  size_t start = 0;
  fields.clear();
  while (fields.size() < count) {
    const size_t space = entry.find(' ', start);
    if (space == std::string::npos || space == start) return false;
    fields.push_back(entry.substr(start, space - start));
    start = space + 1;
  }
  name = entry.substr(start);
  return true;
}

bool ParseSize(const std::string& text, uint64_t& size) {
  // With at most 19 digits the value stays below 2^64, since nineteen nines fit. A leading zero is
  // refused, so each size has one spelling and "0" alone is allowed.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
  size = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

bool UsableName(const std::string& name) { return !name.empty() && CheckEntryName(name).fault == EntryFault::None; }

class Reader {
public:
  explicit Reader(const TTinyCnf& cnf) : FCnf(cnf) {}

  // The section's entries; none when it is missing.
  std::vector<std::string> Entries(const char* key) {
    TStringList list;
    std::vector<std::string> entries;
    if (!FCnf.GetList(key, list)) return entries;
    for (int i = 0; i < list.Count(); ++i) entries.push_back(list[i]);
    return entries;
  }

  // Each name once in every part.
  bool Fresh(const char* key, const std::string& name) { return FSeen.insert(std::string(key) + EntryKey(name)).second; }

  std::string Fault(const char* key, const std::string& entry, const std::string& why) {
    return std::string(key) + ": \"" + entry + "\": " + why;
  }

private:
  const TTinyCnf& FCnf;
  std::set<std::string> FSeen;
};

std::string ReadFolders(Reader& r, const char* key, bool parentsFirst, std::vector<std::string>& out) {
  std::set<std::string> listed;
  for (const std::string& folder : r.Entries(key)) {
    if (!UsableName(folder)) return r.Fault(key, folder, "not a folder inside the product's folder");
    if (!r.Fresh(key, folder)) return r.Fault(key, folder, "named twice");
    const std::string parent = EntryFolder(folder);
    // Drops the parent's last character, the same separator appended in the check below, so it
    // compares with the keys stored for listed folders.
    const std::string parentKey = parent.empty() ? parent : EntryKey(parent.substr(0, parent.size() - 1));
    // A parent made by the patch comes before its children; one removed by
    // it, after them.
    if (!parent.empty() && !parentsFirst && listed.count(parentKey))
      return r.Fault(key, folder, "listed after its parent folder");
    // For new folders, an earlier entry whose parent is this folder fails: "a\b" and then "a" is
    // refused. Each entry scans all earlier ones.
    if (parentsFirst) {
      for (const std::string& earlier : out)
        if (EntryKey(EntryFolder(earlier)) == EntryKey(folder + "\\"))
          return r.Fault(key, folder, "listed after a folder inside it");
    }
    listed.insert(EntryKey(folder));
    out.push_back(folder);
  }
  return std::string();
}

std::string ReadRemoveFiles(Reader& r, std::vector<FileProof>& out) {
  for (const std::string& entry : r.Entries(kSectionRemoveFiles)) {
    std::vector<std::string> f;
    FileProof proof;
    if (!SplitFields(entry, 2, f, proof.name) || !ParseSize(f[0], proof.size) || !ParseDigestHex(f[1], proof.sha256))
      return r.Fault(kSectionRemoveFiles, entry, "not <size> <SHA-256> <name>");
    if (!UsableName(proof.name)) return r.Fault(kSectionRemoveFiles, entry, "not a file inside the product's folder");
    if (!r.Fresh(kSectionRemoveFiles, proof.name)) return r.Fault(kSectionRemoveFiles, entry, "named twice");
    out.push_back(proof);
  }
  return std::string();
}

std::string ReadProductFiles(Reader& r, std::vector<ProductFile>& out) {
  for (const std::string& entry : r.Entries(kSectionProductFiles)) {
    std::vector<std::string> f;
    ProductFile file;
    if (!SplitFields(entry, 2, f, file.name) || !ParseDigestHex(f[0], file.oldSha256) ||
        !ParseDigestHex(f[1], file.newSha256))
      return r.Fault(kSectionProductFiles, entry, "not <SHA-256 old> <SHA-256 new> <name>");
    if (!UsableName(file.name)) return r.Fault(kSectionProductFiles, entry, "not a file inside the product's folder");
    if (!r.Fresh(kSectionProductFiles, file.name)) return r.Fault(kSectionProductFiles, entry, "named twice");
    out.push_back(file);
  }
  return std::string();
}

// "..", "..\..": one level up for each.
bool ParseProductRoot(const std::string& value, int& levels) {
  levels = 0;
  for (const std::string& part : EntryComponents(value)) {
    // Any part other than "..", or a count past the cap, fails at once.
    if (part != ".." || ++levels > kMaxProductRootLevels) return false;
  }
  // An empty value leaves levels at 0 and fails before back() is reached. A trailing separator
  // such as "..\" is refused.
  return levels > 0 && value.back() != '\\' && value.back() != '/';
}

}  // namespace

std::string ReadUpdateScript(const TTinyCnf& cnf, UpdateScript& out) {
  Reader r(cnf);
  UpdateScript u;
  // This order decides which fault is reported first. FSeen is shared across all the passes.
  std::string fault = ReadFolders(r, kSectionNewFolders, true, u.newFolders);
  if (fault.empty()) fault = ReadRemoveFiles(r, u.removeFiles);
  if (fault.empty()) fault = ReadFolders(r, kSectionRemoveFolders, false, u.removeFolders);
  if (fault.empty()) fault = ReadProductFiles(r, u.productFiles);
  std::string root;
  // ProductRoot is optional: without the key, productRootLevels stays 0.
  if (fault.empty() && cnf.GetValue(kKeyProductRoot, root) && !ParseProductRoot(root, u.productRootLevels))
    fault = std::string(kKeyProductRoot) + ": \"" + root + "\": not \"..\" once for each level up";
  // u is moved into out only when nothing failed, so on a fault out keeps what it held.
  if (fault.empty()) out = std::move(u);
  return fault;
}

bool ApplyProductRoot(const std::string& folder, int levels, std::string& root) {
  std::string at = folder;
  for (int i = 0; i < levels; ++i) {
    // Each step needs a trailing delimiter. For "C:\a\b\" with levels 2, the steps give "C:\a\"
    // and then "C:\". A path that does not end in a delimiter fails before any step.
    if (at.empty() || !EndsWithPathDelimiter(at)) return false;
    const std::string up = ExtractFilePath(at.substr(0, at.size() - 1));
    // Not above the drive or share: "C:\" has no folder above it.
    if (!EndsWithPathDelimiter(up) || up.size() >= at.size()) return false;
    at = up;
  }
  root = at;
  return true;
}

}  // namespace package
