/*
 * Keeps the whole simulated machine in one static World: drives as trees of shared SimEntry nodes,
 * the current folder, free space, the hooks and switches tests set, and the counters they read. A
 * path is made full against the current folder, its delimiters collapsed, then split into names
 * after the drive and walked folder by folder, with junctions followed up to a depth limit. Names
 * are matched through NameKeyOf, which folds ASCII letters but never a trail byte. PutChild and
 * TakeChild add and take names, keeping links, slot, parent and name in step. FileOperation is the
 * gate each simulated operation passes: it throws PowerCut once the set count is reached and
 * otherwise runs the between-operations hook.
 */
#include "platform/sim/SimFileSystem.h"

#include "platform/SysUtils.h"

namespace sim {
namespace {

// A free space of -1 means space is not counted, and a cutAfter of -1 means no cut. A refusal code
// of 0 means no refusal, and ids start at 1.
struct World {
  // Keys are folded by NameKeyOf, so "c:" and "C:" are the same drive.
  std::map<std::string, EntryRef> drives;  // key: "C:"
  std::string current = "C:\\";
  long long freeSpace = -1;
  std::function<bool(const std::string&, const std::string&)> beforeRename;
  std::function<void(long long)> betweenOperations;
  long long queries = 0;
  long long operations = 0;
  // The operation count at which FileOperation starts throwing PowerCut.
  long long cutAfter = -1;
  uint64_t nextId = 1;
  bool hardLinks = true;
  uint32_t linkRefusal = 0;
  uint32_t rightsRefusal = 0;
  Numbering numbering = Numbering::Lasting;
  std::string ownAccount = "Administrators";
  bool keepsRights = true;
  bool keepsProtection = true;
  bool volumeFlushes = false;
  bool volumeFlushFails = false;
  std::vector<std::string> flushes;
};
World& TheWorld() {
  static World w;
  return w;
}

// The names of a full path after its drive ("C:\a\b" -> a, b).
std::vector<std::string> Components(const std::string& full) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 3; i <= full.size(); ++i) {
    const bool end = i == full.size() || (full[i] == '\\' && ByteType(full, i + 1) == mbSingleByte);
    if (!end) {
      part += full[i];
      continue;
    }
    if (!part.empty()) parts.push_back(part);
    part.clear();
  }
  return parts;
}

// With create set, a missing drive gets a root folder named with its two bytes as written.
SimEntry* Drive(const std::string& full, bool create) {
  const std::string key = NameKeyOf(full.substr(0, 2));
  auto it = TheWorld().drives.find(key);
  if (it != TheWorld().drives.end()) return it->second.get();
  if (!create) return nullptr;
  EntryRef root = NewFolder();
  root->name = full.substr(0, 2);
  return (TheWorld().drives[key] = root).get();
}

// Where a path leads: the folder that holds its last name, and that name.
struct Place {
  SimEntry* folder = nullptr;
  std::string name;
};

SimEntry* FolderAt(const std::string& path, int depth);

// Through a junction, as Windows follows one on the way to a name.
SimEntry* Through(SimEntry* e, int depth) {
  if (e && e->reparse) return depth > 8 ? nullptr : FolderAt(e->linkTarget, depth + 1);
  return e && e->folder ? e : nullptr;
}

// Walks every name but the last, going through junctions, and leaves the last unresolved. A
// junction as the last name is therefore found as itself. A drive root has no last name and gives
// an empty Place.
Place Locate(const std::string& path, int depth = 0) {
  const std::string full = FullPath(path);
  if (full.size() < 3 || full[1] != ':') return {};
  const std::vector<std::string> parts = Components(full);
  SimEntry* folder = Drive(full, false);
  if (!folder || parts.empty()) return {};
  for (size_t i = 0; i + 1 < parts.size() && folder; ++i) folder = Through(Child(*folder, parts[i]).get(), depth);
  return folder ? Place{folder, parts.back()} : Place{};
}

// The drive root is the drive itself; any other path must end in a folder or in a junction leading
// to one.
SimEntry* FolderAt(const std::string& path, int depth) {
  const std::string full = FullPath(path);
  if (full.size() == 3) return Drive(full, false);
  const Place p = Locate(full, depth);
  return p.folder ? Through(Child(*p.folder, p.name).get(), depth) : nullptr;
}

// Flattens the tree into full paths with their stored spellings. The copies have no children or
// parent, so they compare by content alone, and the walk does not go into junctions.
void Collect(const SimEntry& folder, const std::string& path, std::map<std::string, SimEntry>& out) {
  for (const auto& [key, named] : folder.children) {
    const std::string full = path + '\\' + named.first;
    SimEntry copy = *named.second;
    copy.children.clear();
    copy.parent = nullptr;
    out[full] = std::move(copy);
    if (named.second->folder && !named.second->reparse) Collect(*named.second, full, out);
  }
}

// Looks through real subfolders only, never through junctions.
bool HeldWithin(const SimEntry& e) {
  if (e.held > 0) return true;
  for (const auto& [key, named] : e.children)
    if (named.second->folder && !named.second->reparse && HeldWithin(*named.second)) return true;
  return false;
}

// What an ordinary user may change in a folder.
bool UserMayChange(const SimEntry* folder) { return folder && !folder->ownersOnly && !folder->denyWrite; }

}  // namespace

// After a lead byte the next byte is a trail byte: it is neither folded nor tested as a lead, so a
// trail byte equal to 'a' stays lower case.
std::string NameKeyOf(const std::string& name) {
  std::string k = name;
  bool trail = false;
  for (char& c : k) {
    if (!trail && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    trail = !trail && IsLeadByte932(static_cast<unsigned char>(c));
  }
  return k;
}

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

// With the current folder "C:\work", "x" becomes "C:\work\x", "\x" becomes "C:\x" and "D:\y\"
// becomes "D:\y". The trailing delimiter is removed except from a drive root such as "C:\".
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

// Ids rise by one per entry and are not reused until ClearFiles.
EntryRef NewFile() {
  auto e = std::make_shared<SimEntry>();
  e->id = TheWorld().nextId++;
  return e;
}

EntryRef NewFolder() {
  EntryRef e = NewFile();
  e->folder = true;
  return e;
}

EntryRef Child(const SimEntry& folder, const std::string& name) {
  const auto it = folder.children.find(NameKeyOf(name));
  return it == folder.children.end() ? nullptr : it->second.second;
}

namespace {

constexpr int kSlotBits = 20;

// The lowest entry of the folder that no name in it holds: the folder's own
// number above the entry's place in it, as a FAT volume numbers files.
uint64_t FreeSlot(const SimEntry& folder) {
  std::vector<bool> used(folder.children.size() + 1);
  for (const auto& [key, named] : folder.children) {
    const size_t place = static_cast<size_t>(named.second->slot & ((1u << kSlotBits) - 1));
    if (place > 0 && place <= used.size()) used[place - 1] = true;
  }
  size_t free = 1;
  while (used[free - 1]) ++free;
  return folder.id << kSlotBits | free;
}

}  // namespace

// The slot is overwritten each time, so a file with two names carries the slot of the name it got
// last. Only folders record their parent and name; files keep none. An entry already under that
// key is overwritten.
void PutChild(SimEntry& folder, const std::string& name, EntryRef entry) {
  entry->slot = FreeSlot(folder);
  ++entry->links;
  if (entry->folder) {
    entry->parent = &folder;
    entry->name = name;
  }
  folder.children[NameKeyOf(name)] = {name, std::move(entry)};
}

// Returns the entry taken, so a caller can put it under another name (UserRename), or null when
// the name is absent.
EntryRef TakeChild(SimEntry& folder, const std::string& name) {
  const auto it = folder.children.find(NameKeyOf(name));
  if (it == folder.children.end()) return nullptr;
  EntryRef e = it->second.second;
  folder.children.erase(it);
  --e->links;
  if (e->folder) e->parent = nullptr;
  return e;
}

std::string PathOf(const SimEntry& folder) {
  // A drive root named "C:" gives "C:\". A folder taken out of its parent has no parent left and
  // gives just its own name.
  if (!folder.parent) return folder.name.size() == 2 ? folder.name + '\\' : folder.name;
  const std::string up = PathOf(*folder.parent);
  return IncludeTrailingPathDelimiter(up) + folder.name;
}

// Resets everything at once: drives, hooks, counters, cut point and every switch.
void ClearFiles() { TheWorld() = World(); }

// Makes any missing drive and folders along the path and follows junctions. It stops silently
// where a name is a file or a junction leads nowhere.
void AddFolder(const std::string& path) {
  const std::string full = FullPath(path);
  SimEntry* folder = Drive(full, true);
  for (const std::string& part : Components(full)) {
    EntryRef next = Child(*folder, part);
    if (!next) {
      next = NewFolder();
      PutChild(*folder, part, next);
    }
    folder = Through(next.get(), 0);
    if (!folder) return;
  }
}

// The parent is made first unless it is a drive root; an existing entry of that name is
// overwritten.
void AddFile(const std::string& path, const std::string& bytes) {
  const std::string full = FullPath(path);
  const std::string parent = ExtractFilePath(full);
  if (parent.size() > 3) AddFolder(parent);
  const Place p = Locate(full);
  if (!p.folder) return;
  EntryRef e = NewFile();
  e->bytes = bytes;
  PutChild(*p.folder, p.name, e);
}

// The target is stored as a full path and need not exist.
void AddLink(const std::string& path, const std::string& target) {
  const std::string full = FullPath(path);
  if (ExtractFilePath(full).size() > 3) AddFolder(ExtractFilePath(full));
  const Place p = Locate(full);
  if (!p.folder) return;
  EntryRef e = NewFile();
  e->reparse = true;
  e->linkTarget = FullPath(target);
  PutChild(*p.folder, p.name, e);
}

// Refuses a missing or folder entry, a path whose folder does not exist, and a name already in
// use.
bool LinkEntry(const std::string& existing, const std::string& name) {
  const EntryRef e = FindRef(existing);
  const Place p = Locate(name);
  if (!e || e->folder || !p.folder || Child(*p.folder, p.name)) return false;
  PutChild(*p.folder, p.name, e);
  return true;
}

// A drive root returns the shared drive entry itself; any other path's last name is returned as it
// is, a junction included.
EntryRef FindRef(const std::string& path) {
  const std::string full = FullPath(path);
  if (full.size() == 3) {
    SimEntry* drive = Drive(full, false);
    return drive ? TheWorld().drives[NameKeyOf(full.substr(0, 2))] : nullptr;
  }
  const Place p = Locate(full);
  return p.folder ? Child(*p.folder, p.name) : nullptr;
}

SimEntry* FindEntry(const std::string& path) { return FindRef(path).get(); }

// Stored spellings, in key order; the folder itself may be reached through a junction.
std::vector<std::string> Children(const std::string& folder) {
  std::vector<std::string> names;
  if (const SimEntry* f = FolderAt(folder, 0))
    for (const auto& [key, named] : f->children) names.push_back(named.first);
  return names;
}

// Unlike UserRemove, nothing held, locked or inside it prevents the removal.
bool RemoveEntry(const std::string& path) {
  const Place p = Locate(path);
  return p.folder && TakeChild(*p.folder, p.name) != nullptr;
}

bool HoldsAnything(const std::string& path) {
  const SimEntry* f = FolderAt(path, 0);
  return f && !f->children.empty();
}

void SetCurrentFolder(const std::string& path) { TheWorld().current = path; }
std::string CurrentFolder() { return TheWorld().current; }

std::map<std::string, SimEntry> Snapshot() {
  std::map<std::string, SimEntry> out;
  for (const auto& [key, drive] : TheWorld().drives) Collect(*drive, drive->name, out);
  return out;
}

void SetFreeSpace(long long bytes) { TheWorld().freeSpace = bytes; }
long long FreeSpace() { return TheWorld().freeSpace; }

// Both folders must be ones an ordinary user may change. A held or locked file, or a destination
// name in use, refuses the rename. The same entry moves, so its id stays and its slot is
// reassigned.
bool UserRename(const std::string& from, const std::string& to) {
  const Place a = Locate(from), b = Locate(to);
  if (!a.folder || !b.folder || !UserMayChange(a.folder) || !UserMayChange(b.folder)) return false;
  const EntryRef e = Child(*a.folder, a.name);
  if (!e || e->held > 0 || e->lockedOpen || Child(*b.folder, b.name)) return false;
  PutChild(*b.folder, b.name, TakeChild(*a.folder, a.name));
  return true;
}

// A folder is refused while anything inside it is held.
bool UserRemove(const std::string& path) {
  const Place p = Locate(path);
  if (!p.folder || !UserMayChange(p.folder)) return false;
  const EntryRef e = Child(*p.folder, p.name);
  if (!e || e->lockedOpen || HeldWithin(*e)) return false;
  TakeChild(*p.folder, p.name);
  return true;
}

bool UserAddFile(const std::string& path, const std::string& bytes) {
  const Place p = Locate(path);
  if (!p.folder || !UserMayChange(p.folder) || Child(*p.folder, p.name)) return false;
  AddFile(path, bytes);
  // Looked up again because AddFile made a new entry.
  SimEntry& e = *Child(*p.folder, p.name);
  e.owner = "user";
  e.writers.push_back("user");
  return true;
}

bool UserAddLink(const std::string& path, const std::string& target) {
  const Place p = Locate(path);
  if (!p.folder || !UserMayChange(p.folder) || Child(*p.folder, p.name)) return false;
  AddLink(path, target);
  return true;
}

void SetBeforeRename(std::function<bool(const std::string&, const std::string&)> hook) {
  TheWorld().beforeRename = std::move(hook);
}

// With no hook set every rename is allowed.
bool AllowRename(const std::string& from, const std::string& to) {
  return !TheWorld().beforeRename || TheWorld().beforeRename(from, to);
}

void SetBetweenOperations(std::function<void(long long)> hook) { TheWorld().betweenOperations = std::move(hook); }

void CountQuery() { ++TheWorld().queries; }
long long QueryCount() { return TheWorld().queries; }

// Relative to the count now: at 10 operations, CutPowerAfter(2) lets operations 10 and 11 pass and
// the third throw. Later ones throw too, since the count stays at 12. A negative value removes the
// cut.
void CutPowerAfter(long long operations) {
  TheWorld().cutAfter = operations < 0 ? -1 : TheWorld().operations + operations;
}

void FileOperation() {
  World& w = TheWorld();
  // The cut is checked before the hook, so the cut operation neither runs the hook nor raises the
  // count.
  if (w.cutAfter >= 0 && w.operations >= w.cutAfter) throw PowerCut();
  if (w.betweenOperations) {
    // Copied so the hook may replace itself while it runs; it receives the count before this
    // operation is added.
    const auto hook = w.betweenOperations;  // may set another
    hook(w.operations);
  }
  ++w.operations;
}

long long FileOperationCount() { return TheWorld().operations; }

void SetHardLinks(bool supported) { TheWorld().hardLinks = supported; }
void SetVolumeFlushes(bool possible) { TheWorld().volumeFlushes = possible; }
bool VolumeFlushes() { return TheWorld().volumeFlushes; }
void SetVolumeFlushFails(bool fails) { TheWorld().volumeFlushFails = fails; }
bool VolumeFlushFails() { return TheWorld().volumeFlushFails; }
void NoteFlush(const std::string& what) { TheWorld().flushes.push_back(what); }
const std::vector<std::string>& Flushes() { return TheWorld().flushes; }
bool HardLinks() { return TheWorld().hardLinks; }
void SetLinkRefusal(uint32_t error) { TheWorld().linkRefusal = error; }
uint32_t LinkRefusal() { return TheWorld().linkRefusal; }
void SetRightsRefusal(uint32_t error) { TheWorld().rightsRefusal = error; }
uint32_t RightsRefusal() { return TheWorld().rightsRefusal; }
void SetOwnAccount(const std::string& account) { TheWorld().ownAccount = account; }
const std::string& OwnAccount() { return TheWorld().ownAccount; }
void MarkOwn(SimEntry& e) {
  e.owner = OwnAccount();
  e.protectedRights = true;
  e.writers = {"SYSTEM", OwnAccount()};
}
void SetKeepsRights(bool keeps) { TheWorld().keepsRights = keeps; }
bool KeepsRights() { return TheWorld().keepsRights; }
void SetKeepsProtection(bool keeps) { TheWorld().keepsProtection = keeps; }
bool KeepsProtection() { return TheWorld().keepsProtection; }
void SetNumbering(Numbering numbering) { TheWorld().numbering = numbering; }
Numbering FileNumbering() { return TheWorld().numbering; }

// The return after the switch covers a value outside the three modes.
uint64_t NumberOf(const SimEntry& e) {
  switch (TheWorld().numbering) {
    case Numbering::Lasting: return e.id;
    case Numbering::ByEntry: return e.slot;
    case Numbering::Zero: return 0;
  }
  return e.id;
}

// Compares content and kind only: id, slot, links, holds, owner and writers are left out, so a
// snapshot's copies equal the entries they were taken from.
bool operator==(const SimEntry& a, const SimEntry& b) {
  return a.folder == b.folder && a.bytes == b.bytes && a.readOnly == b.readOnly && a.hidden == b.hidden &&
         a.access == b.access && a.reparse == b.reparse && a.linkTarget == b.linkTarget;
}

}  // namespace sim
