#include "platform/sim/SimFileSystem.h"

#include <memory>

#include "platform/SysUtils.h"

namespace sim {
namespace {

struct World {
  std::map<std::string, std::shared_ptr<SimEntry>> entries;  // key: upper-cased full path without trailing "\"
  std::map<std::string, std::string> names;                  // key -> full path as written
  std::string current = "C:\\";
  long long freeSpace = -1;
  std::function<bool(const std::string&, const std::string&)> beforeRename;
  long long queries = 0;
  long long operations = 0;
  long long cutAfter = -1;
  uint64_t nextId = 1;
  bool hardLinks = true;
  bool volumeFlushes = false;
  std::vector<std::string> flushes;
};
World& TheWorld() {
  static World w;
  return w;
}

std::string Key(const std::string& full) {
  std::string k = full;
  bool trail = false;
  for (char& c : k) {
    if (!trail && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    trail = !trail && IsLeadByte932(static_cast<unsigned char>(c));
  }
  if (k.size() > 3 && EndsWithPathDelimiter(k)) k.pop_back();
  return k;
}

void Put(const std::string& full, std::shared_ptr<SimEntry> e) {
  TheWorld().entries[Key(full)] = std::move(e);
  TheWorld().names[Key(full)] = full;
}

std::shared_ptr<SimEntry> NewEntry() {
  auto e = std::make_shared<SimEntry>();
  e->id = TheWorld().nextId++;
  return e;
}

}  // namespace

// Windows reads "a\\b" as "a\b": runs of delimiters are one.
std::string CollapseDelimiters(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    const bool delimiter = path[i] == '\\' && ByteType(path, i + 1) == mbSingleByte;
    if (delimiter && EndsWithPathDelimiter(out)) continue;
    out += path[i];
  }
  return out;
}

std::string FullPath(const std::string& path) {
  const std::string& current = TheWorld().current;
  std::string full;
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\')
    full = path;
  else if (!path.empty() && path[0] == '\\')
    full = current.substr(0, 2) + path;  // rooted at the current drive
  else
    full = IncludeTrailingPathDelimiter(current) + path;
  full = CollapseDelimiters(full);
  if (full.size() > 3 && EndsWithPathDelimiter(full)) full.pop_back();
  return full;
}

void ClearFiles() { TheWorld() = World(); }

void AddFolder(const std::string& path) {
  const std::string full = FullPath(path);
  const std::string parent = ExtractFilePath(full);
  if (!parent.empty() && parent != full && Key(parent) != Key(full) && parent.size() > 3) AddFolder(parent);
  if (FindEntry(full) && FindEntry(full)->folder) return;
  auto e = NewEntry();
  e->folder = true;
  Put(full, std::move(e));
}

void AddFile(const std::string& path, const std::string& bytes) {
  const std::string full = FullPath(path);
  const std::string parent = ExtractFilePath(full);
  if (parent.size() > 3) AddFolder(parent);
  auto e = NewEntry();
  e->bytes = bytes;
  Put(full, std::move(e));
}

bool LinkEntry(const std::string& existing, const std::string& name) {
  auto& entries = TheWorld().entries;
  const auto it = entries.find(Key(FullPath(existing)));
  if (it == entries.end() || it->second->folder || FindEntry(name)) return false;
  Put(FullPath(name), it->second);
  return true;
}

SimEntry* FindEntry(const std::string& path) {
  auto it = TheWorld().entries.find(Key(FullPath(path)));
  return it == TheWorld().entries.end() ? nullptr : it->second.get();
}

std::vector<std::string> Children(const std::string& folder) {
  const std::string parent = IncludeTrailingPathDelimiter(Key(FullPath(folder)));
  std::vector<std::string> names;
  for (const auto& [key, full] : TheWorld().names)
    if (key.size() > parent.size() && key.compare(0, parent.size(), parent) == 0 &&
        key.find('\\', parent.size()) == std::string::npos)
      names.push_back(full.substr(full.size() - (key.size() - parent.size())));
  return names;
}

bool RemoveEntry(const std::string& path) {
  const std::string k = Key(FullPath(path));
  TheWorld().names.erase(k);
  return TheWorld().entries.erase(k) != 0;
}

bool HoldsAnything(const std::string& path) {
  const std::string prefix = Key(FullPath(path)) + '\\';
  const auto& entries = TheWorld().entries;
  const auto it = entries.lower_bound(prefix);
  return it != entries.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

void SetCurrentFolder(const std::string& path) { TheWorld().current = path; }
std::string CurrentFolder() { return TheWorld().current; }

std::map<std::string, SimEntry> Snapshot() {
  std::map<std::string, SimEntry> out;
  for (const auto& [k, e] : TheWorld().entries) out[TheWorld().names[k]] = *e;
  return out;
}

void SetFreeSpace(long long bytes) { TheWorld().freeSpace = bytes; }
long long FreeSpace() { return TheWorld().freeSpace; }

void SetBeforeRename(std::function<bool(const std::string&, const std::string&)> hook) {
  TheWorld().beforeRename = std::move(hook);
}

void CountQuery() { ++TheWorld().queries; }
long long QueryCount() { return TheWorld().queries; }

bool AllowRename(const std::string& from, const std::string& to) {
  return !TheWorld().beforeRename || TheWorld().beforeRename(from, to);
}

void CutPowerAfter(long long operations) {
  TheWorld().cutAfter = operations < 0 ? -1 : TheWorld().operations + operations;
}

void FileOperation() {
  World& w = TheWorld();
  if (w.cutAfter >= 0 && w.operations >= w.cutAfter) throw PowerCut();
  ++w.operations;
}

long long FileOperationCount() { return TheWorld().operations; }

void SetHardLinks(bool supported) { TheWorld().hardLinks = supported; }
void SetVolumeFlushes(bool possible) { TheWorld().volumeFlushes = possible; }
bool VolumeFlushes() { return TheWorld().volumeFlushes; }
void NoteFlush(const std::string& what) { TheWorld().flushes.push_back(what); }
const std::vector<std::string>& Flushes() { return TheWorld().flushes; }
bool HardLinks() { return TheWorld().hardLinks; }

bool operator==(const SimEntry& a, const SimEntry& b) {
  return a.folder == b.folder && a.bytes == b.bytes && a.readOnly == b.readOnly && a.hidden == b.hidden &&
         a.access == b.access && a.reparse == b.reparse;
}

}  // namespace sim
