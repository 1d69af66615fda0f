// File operations on the simulated machine, failing the way Windows does.
// Each one counts as a file operation, so a test can cut the power before it
// or let another program act right before it.
#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/FileOps.h"
#include "platform/SysUtils.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimFlushBatch.h"

namespace {

// The longest path a program may give the system, its end included.
constexpr size_t kMaxPath = 260;
// The attribute bit the simulated files keep, as Windows numbers it.
constexpr uint32_t kHidden = 0x2;
// What the simulated machine records as the rights of what only
// administrators may read or change.
const char kOwnersOnly[] = "administrators";

// The volume part is always 0; the number comes from NumberOf, so it follows the numbering mode
// set on the world: the lasting id, the slot in the folder, or zero.
FileId FileIdOf(const sim::SimEntry& e) { return {0, sim::NumberOf(e)}; }
// A server that numbers nothing tells no volume serial number either.
FileId FolderIdOf(const sim::SimEntry& e) {
  // The volume part is 7 under Lasting and ByEntry numbering and 0 under Zero; the number part
  // follows NumberOf in every mode.
  return {sim::FileNumbering() == sim::Numbering::Zero ? 0u : 7u, sim::NumberOf(e)};
}

// Rejects an empty name, a trailing dot or space, control bytes and the reserved characters. Bytes
// inside a double-byte character are skipped, so a trail byte equal to "\" or "|" does not make a
// kanji name invalid.
bool ValidName(const std::string& name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (ByteType(name, i + 1) != mbSingleByte) continue;
    if (c < 0x20 || std::string("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string::npos) return false;
  }
  return true;
}

// A negative free space means space is not counted and any size fits. Otherwise nothing is taken
// when the size does not fit: with 100 free, 60 bytes leave 40, while 120 bytes throw disk full
// and leave 100.
void Spend(size_t size, const std::string& path) {
  const long long free = sim::FreeSpace();
  if (free >= 0 && static_cast<long long>(size) > free) throw EWriteError(path, errorDiskFull);
  if (free >= 0) sim::SetFreeSpace(free - static_cast<long long>(size));
}

// Returns room only while space is counted, so it is a no-op when free space is negative.
void GiveBack(size_t size) {
  const long long free = sim::FreeSpace();
  if (free >= 0) sim::SetFreeSpace(free + static_cast<long long>(size));
}

// A folder reports one link whatever its links counter says. When the machine keeps no rights,
// only links and kept are filled and the rest stays default. Protection needs both the entry's
// flag and the machine keeping protection.
Guard GuardOf(const sim::SimEntry& e) {
  Guard g;
  g.links = e.folder ? 1u : static_cast<uint32_t>(e.links);
  g.kept = sim::KeepsRights();
  if (!g.kept) return g;
  g.owner = e.owner;
  g.isProtected = e.protectedRights && sim::KeepsProtection();
  g.writers = e.writers;
  return g;
}

// The order decides the state: a junction is a Link before anything else, and a locked file is
// Locked even when it is read-only. Only the three file states get an id and a size.
FileFacts FactsOf(const sim::SimEntry& e) {
  FileFacts f;
  if (e.reparse) return f.state = TargetState::Link, f;
  if (e.folder) return f.state = TargetState::Folder, f;
  f.state = e.lockedOpen ? TargetState::Locked : e.readOnly ? TargetState::ReadOnlyFile : TargetState::File;
  f.id = FileIdOf(e);
  f.size = e.bytes.size();
  return f;
}

}  // namespace

// ------------------------------------------------------------------ folders

struct TFolder::Impl {
  // Counts this holding on the entry. A root handle also marks the entry exclusive, so a second
  // OpenRoot of the same folder gets a sharing violation in Hold. The destructor undoes both.
  Impl(sim::EntryRef e, std::string p, bool root) : entry(std::move(e)), path(std::move(p)), exclusive(root) {
    ++entry->held;
    if (exclusive) entry->exclusive = true;
  }
  ~Impl() {
    --entry->held;
    if (exclusive) entry->exclusive = false;
  }
  sim::EntryRef entry;
  std::string path;  // with a trailing "\"
  // True only for handles made by OpenRoot.
  bool exclusive;

  // Plain concatenation, which is why path must keep its trailing delimiter.
  std::string PathOf(const std::string& name) const { return path + name; }

  // A name a new file or folder can be given: a valid one, free, in a folder
  // that may be written.
  void RequireCreatable(const std::string& name) const {
    // Checked in this order, so an invalid name is reported even in a folder that refuses writing.
    // The existence check goes through the folded key, so "A.TXT" collides with an existing
    // "a.txt".
    if (!ValidName(name)) throw EFCreateError(PathOf(name), errorInvalidName);
    if (entry->denyWrite) throw EFCreateError(PathOf(name), errorAccessDenied);
    if (sim::Child(*entry, name)) throw EFCreateError(PathOf(name), errorAlreadyExists);
  }
};

TFolder::TFolder() = default;
TFolder::~TFolder() = default;
TFolder::TFolder(TFolder&&) noexcept = default;
TFolder& TFolder::operator=(TFolder&&) noexcept = default;
// Used by Hold and the Make functions to hand out a handle built around an Impl.
TFolder::TFolder(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}

namespace {

// Maps the entry's kind to the error Windows gives: missing is file not found, a junction is not
// followed, and a file is path not found. Only root handles check exclusivity. The handle's path
// gets a trailing delimiter.
SysError Hold(const sim::EntryRef& e, const std::string& path, bool root, TFolder& out) {
  if (!e) return errorFileNotFound;
  if (e->reparse) return errorReparsePoint;
  if (!e->folder) return errorPathNotFound;
  if (root && e->exclusive) return errorSharingViolation;
  out = TFolder(std::make_unique<TFolder::Impl>(e, IncludeTrailingPathDelimiter(path), root));
  return kNoError;
}

}  // namespace

// An empty path means the current folder. The held handle keeps the path as given, not the full
// one, plus a trailing delimiter. For the length check, a full path of 259 bytes passes and one of
// 260 is refused.
SysError TFolder::OpenRoot(const std::string& path, TFolder& out) {
  // Counted first, so a power cut or the between-operations hook comes before any check.
  sim::FileOperation();
  const std::string full = sim::FullPath(path.empty() ? sim::CurrentFolder() : path);
  // A whole path is held to MAX_PATH; a name opened in a folder held is not.
  if (full.size() >= kMaxPath) return errorFilenameTooLong;
  return Hold(sim::FindRef(full), path, true, out);
}

// The third argument is ignored here.
SysError TFolder::OpenFolder(const std::string& name, TFolder& out, bool) const {
  sim::FileOperation();
  if (!ValidName(name)) return errorInvalidName;
  return Hold(sim::Child(*FImpl->entry, name), FImpl->PathOf(name), false, out);
}

// A refusal from RequireCreatable is caught as an EStreamError and returned as its code, not
// thrown.
SysError TFolder::MakeOwnFolder(const std::string& name, TFolder& out) const {
  sim::FileOperation();
  try {
    FImpl->RequireCreatable(name);
  } catch (const EStreamError& e) {
    return e.ErrorCode();
  }
  sim::EntryRef folder = sim::NewFolder();
  // An owners-only folder makes UserRename, UserRemove and UserAddFile refuse to change anything
  // inside it. MarkOwn then sets the own account as owner, protection, and SYSTEM plus the own
  // account as writers.
  folder->ownersOnly = true;
  sim::MarkOwn(*folder);
  sim::PutChild(*FImpl->entry, name, folder);
  return Hold(folder, FImpl->PathOf(name), false, out);
}

// Same as MakeOwnFolder, but the folder gets no owner, protection or writers.
SysError TFolder::MakeFolder(const std::string& name, TFolder& out) const {
  sim::FileOperation();
  try {
    FImpl->RequireCreatable(name);
  } catch (const EStreamError& e) {
    return e.ErrorCode();
  }
  sim::EntryRef folder = sim::NewFolder();
  sim::PutChild(*FImpl->entry, name, folder);
  return Hold(folder, FImpl->PathOf(name), false, out);
}

// Only the handle that removes it may hold it: a folder others hold is
// refused, as Windows refuses the removal of a folder opened without
// letting it go.
SysError TFolder::Remove() {
  // held counts this handle itself, so more than one means another holder. A sharing violation is
  // reported before not-empty. A drive root has no parent: nothing is unlinked, but the handle is
  // still emptied and success returned.
  sim::FileOperation();
  sim::SimEntry& e = *FImpl->entry;
  if (e.held > 1) return errorSharingViolation;
  if (!e.children.empty()) return errorDirNotEmpty;
  if (e.parent) sim::TakeChild(*e.parent, e.name);
  FImpl.reset();
  return kNoError;
}

// The path is rebuilt from the entry's parent chain, so it shows the folder's current names even
// after someone renamed it or one of its ancestors.
SysError TFolder::Locate(FolderPlace& out) const {
  out = {sim::PathOf(*FImpl->entry), FolderIdOf(*FImpl->entry)};
  return kNoError;
}

SysError TFolder::ReadGuard(Guard& out) const {
  out = GuardOf(*FImpl->entry);
  return kNoError;
}

// Made and gone again in one step: the system removes it as its handle
// closes, so a cut leaves nothing of it.
SysError TFolder::ProbeOwnGuard(const std::string& name, Guard& out) const {
  // Nothing is added to the folder: the probe is a local entry given the own account's rights and
  // one link. An existing name gives errorFileExists here, where RequireCreatable reports
  // errorAlreadyExists.
  sim::FileOperation();
  if (!ValidName(name)) return errorInvalidName;
  if (FImpl->entry->denyWrite) return errorAccessDenied;
  if (sim::Child(*FImpl->entry, name)) return errorFileExists;
  sim::SimEntry probe;
  sim::MarkOwn(probe);
  probe.links = 1;
  out = GuardOf(probe);
  return kNoError;
}

// FindRef already goes through junctions inside the path, but not at its last name, so that name
// is followed here. Up to nine hops are allowed; when the tenth is due the path cannot be
// resolved. A missing target is path not found, a file is errorDirectory.
SysError LocateFolder(const std::string& path, FolderPlace& out) {
  sim::FileOperation();
  sim::EntryRef e = sim::FindRef(path.empty() ? sim::CurrentFolder() : path);
  for (int depth = 0; e && e->reparse; ++depth) {
    if (depth > 8) return errorCantResolveFilename;
    e = sim::FindRef(e->linkTarget);
  }
  if (!e) return errorPathNotFound;
  if (!e->folder) return errorDirectory;
  out = {sim::PathOf(*e), FolderIdOf(*e)};
  return kNoError;
}

// Exact, case-sensitive matches, so "administrators" or "system" fall to Other.
Account KindOfAccount(const std::string& account) {
  if (account == "SYSTEM") return Account::System;
  if (account == "Administrators") return Account::Administrators;
  if (account == "TrustedInstaller") return Account::Installer;
  return Account::Other;
}

FileId TFolder::Identity() const { return FolderIdOf(*FImpl->entry); }
const std::string& TFolder::Path() const { return FImpl->path; }
// False only under ByEntry, where a number is the slot the entry was last put in, so it changes
// whenever the file is put in a folder again.
bool TFolder::KeepsFileNumbers() const { return sim::FileNumbering() != sim::Numbering::ByEntry; }

// Counts both a file operation and a query. A missing name returns facts left at their defaults.
// Traits are filled only for a plain File, not for a Locked or read-only one.
FileFacts TFolder::Inspect(const std::string& name, FileTraits* traits) const {
  sim::FileOperation();
  sim::CountQuery();
  FileFacts f;
  if (!ValidName(name)) return f.state = TargetState::Invalid, f;
  const sim::EntryRef e = sim::Child(*FImpl->entry, name);
  if (!e) return f;
  f = FactsOf(*e);
  if (traits && f.state == TargetState::File) *traits = {e->hidden ? kHidden : 0, e->access, e->owner};
  return f;
}

// Gives the folded key of each name, not its stored spelling, in the map's key order, with whether
// the entry is a junction. Always reports success.
bool TFolder::List(std::vector<Listed>& names) const {
  sim::FileOperation();
  names.clear();
  for (const auto& [key, named] : FImpl->entry->children) names.push_back({NameKey(named.first), named.second->reparse});
  return true;
}

namespace {

// Joins every piece until Next reports there are no more.
std::string Drain(TPieceSource& pieces) {
  std::string bytes;
  const unsigned char* data;
  size_t size;
  while (pieces.Next(data, size)) bytes.append(reinterpret_cast<const char*>(data), size);
  return bytes;
}

}  // namespace

// The entry is put in the folder before any bytes are read, and space is charged only once their
// size is known. On a bad CRC, disk full or any failure of the source, the name is taken away
// again. A power cut is rethrown and leaves the file in place.
FileId TFolder::WriteNewFile(const std::string& name, TPieceSource& pieces, ExpectedContent expected,
                             TFlushBatch* flushes, const FileTraits* like) const {
  sim::FileOperation();
  const std::string path = FImpl->PathOf(name);
  FImpl->RequireCreatable(name);
  // A nonzero refusal code is the error; it is consulted only when the file is to take rights from
  // like.
  if (like && !like->rights.empty() && sim::RightsRefusal()) throw EFCreateError(path, sim::RightsRefusal());
  sim::EntryRef e = sim::NewFile();
  // Only the hidden bit of like's attributes is kept.
  e->hidden = like && (like->attributes & kHidden);
  e->access = like ? like->rights : std::string();
  sim::PutChild(*FImpl->entry, name, e);
  try {
    sim::FileOperation();  // a cut here leaves the file as created, empty
    std::string bytes = Drain(pieces);
    if (expected.known && Crc32(0, bytes.data(), bytes.size()) != expected.crc) throw EWriteError(path, errorCrc);
    Spend(bytes.size(), path);
    e->bytes = std::move(bytes);
  } catch (const sim::PowerCut&) {
    throw;
  } catch (...) {
    sim::TakeChild(*FImpl->entry, name);
    throw;
  }
  // Only files written to the end are queued for flushing.
  if (flushes) flushes->Backend().files.push_back(path);
  return FileIdOf(*e);
}

// Unlike WriteNewFile, the room for the whole size is charged before the entry exists. A failure
// after that takes the name back and returns the room; a power cut keeps both, leaving a
// zero-filled file of full size.
FileId TFolder::WriteNewFileInPlace(const std::string& name, TInPlaceSource& source, ExpectedContent expected,
                                    TFlushBatch* flushes, const FileTraits* like) const {
  sim::FileOperation();
  const std::string path = FImpl->PathOf(name);
  FImpl->RequireCreatable(name);
  if (like && !like->rights.empty() && sim::RightsRefusal()) throw EFCreateError(path, sim::RightsRefusal());
  const size_t size = static_cast<size_t>(source.Size());
  Spend(size, path);  // the room for every byte, first
  sim::EntryRef e = sim::NewFile();
  e->hidden = like && (like->attributes & kHidden);
  e->access = like ? like->rights : std::string();
  e->bytes.assign(size, '\0');
  sim::PutChild(*FImpl->entry, name, e);
  try {
    sim::FileOperation();  // a cut here leaves the file at its size, unwritten
    // An empty file gets a null destination, since there is no byte to point at.
    source.Fill(size ? reinterpret_cast<unsigned char*>(&e->bytes[0]) : nullptr);
    if (expected.known && Crc32(0, e->bytes.data(), size) != expected.crc) throw EWriteError(path, errorCrc);
  } catch (const sim::PowerCut&) {
    throw;
  } catch (...) {
    sim::TakeChild(*FImpl->entry, name);
    GiveBack(size);
    throw;
  }
  if (flushes) flushes->Backend().files.push_back(path);
  return FileIdOf(*e);
}

namespace {

// In two writes, so that a cut between them leaves a block cut short.
void AppendInTwo(sim::SimEntry& e, const std::string& bytes) {
  // The first write takes the lower half: 7 bytes go as 3 then 4. Each part is preceded by its own
  // file operation, so a cut before the second leaves 3 bytes appended. An empty append still
  // counts two operations.
  const size_t half = bytes.size() / 2;
  sim::FileOperation();
  e.bytes += bytes.substr(0, half);
  sim::FileOperation();
  e.bytes += bytes.substr(half);
}

}  // namespace

// Held: nobody may rename or remove it meanwhile (UserRename, UserRemove).
struct TJournalFile::Impl {
  // Also keeps OpenJournal from opening it, since that refuses any entry with held above zero.
  Impl(sim::EntryRef e, sim::EntryRef f, std::string n, std::string p)
      : entry(std::move(e)), folder(std::move(f)), name(std::move(n)), path(std::move(p)) {
    ++entry->held;
  }
  ~Impl() { --entry->held; }
  sim::EntryRef entry, folder;
  std::string name, path;
};

TJournalFile::TJournalFile() = default;
TJournalFile::~TJournalFile() = default;
TJournalFile::TJournalFile(TJournalFile&&) noexcept = default;
TJournalFile& TJournalFile::operator=(TJournalFile&&) noexcept = default;
TJournalFile::TJournalFile(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}

// The name is put in and out already holds the file before the bytes are written. A cut during
// AppendInTwo therefore leaves an empty or half-written journal under its name. The flush is noted
// only after both halves.
void TFolder::CreateJournal(const std::string& name, const std::string& bytes, TJournalFile& out) const {
  sim::FileOperation();
  FImpl->RequireCreatable(name);
  sim::EntryRef e = sim::NewFile();
  sim::MarkOwn(*e);
  e->access = kOwnersOnly;
  sim::PutChild(*FImpl->entry, name, e);
  out = TJournalFile(std::make_unique<TJournalFile::Impl>(e, FImpl->entry, name, FImpl->PathOf(name)));
  AppendInTwo(*e, bytes);
  sim::NoteFlush(FImpl->PathOf(name));
}

// Unreadable covers folders, junctions, locked files, any file already held (another journal
// handle included) and files larger than limit. A file of exactly limit bytes is read. The bytes
// are a copy of the file's content.
SmallFile TFolder::OpenJournal(const std::string& name, size_t limit, TJournalFile& out, std::string& bytes) const {
  sim::FileOperation();
  const sim::EntryRef e = sim::Child(*FImpl->entry, name);
  if (!e) return SmallFile::Missing;
  if (e->folder || e->reparse || e->lockedOpen || e->held > 0 || e->bytes.size() > limit) return SmallFile::Unreadable;
  out = TJournalFile(std::make_unique<TJournalFile::Impl>(e, FImpl->entry, name, FImpl->PathOf(name)));
  bytes = e->bytes;
  return SmallFile::Read;
}

// Counts three file operations: this one and the two inside AppendInTwo.
void TJournalFile::Append(const std::string& bytes) {
  sim::FileOperation();
  AppendInTwo(*FImpl->entry, bytes);
  sim::NoteFlush(FImpl->path);
}

SysError TJournalFile::ReadGuard(Guard& out) const {
  out = GuardOf(*FImpl->entry);
  return kNoError;
}

// The file is emptied and flushed first, then its name goes in a separate operation, so a cut
// between them leaves an empty journal under the name. The name is taken only while it still leads
// to this entry, so a file someone else put there stays.
void TJournalFile::Remove() {
  sim::FileOperation();
  FImpl->entry->bytes.clear();
  sim::NoteFlush(FImpl->path);
  sim::FileOperation();
  if (sim::Child(*FImpl->folder, FImpl->name) == FImpl->entry) sim::TakeChild(*FImpl->folder, FImpl->name);
  FImpl.reset();
}

bool TFolder::CanFlushVolume() const { return sim::VolumeFlushes(); }

// Refused as an invalid function both when the volume cannot be flushed and when it is set to
// fail; success is recorded as "volume" among the flushes.
SysError TFolder::FlushVolume() const {
  sim::FileOperation();
  if (!sim::VolumeFlushes() || sim::VolumeFlushFails()) return errorInvalidFunction;
  sim::NoteFlush("volume");
  return kNoError;
}

// Only checks that the name exists now; the path is queued in the batch.
void TFolder::FlushLater(const std::string& name, TFlushBatch& flushes) const {
  sim::FileOperation();
  if (!sim::Child(*FImpl->entry, name)) throw EWriteError(FImpl->PathOf(name), errorFileNotFound);
  flushes.Backend().files.push_back(FImpl->PathOf(name));
}

// -------------------------------------------------------------------- files

struct TFile::Impl {
  sim::EntryRef entry;
  sim::EntryRef folder;  // where it was opened, under name
  std::string name;
  std::string path;
  // Set only by OpenToRead; the destructor then gives back the readers count it took.
  bool reading = false;  // opened to be read: nobody may write it meanwhile

  ~Impl() {
    if (reading) --entry->readers;
  }

  // The file's name now: a handle follows its file through renames.
  bool Locate() {
    // The saved name is tried first. Otherwise the folder is scanned and the first name in key
    // order leading to the entry becomes the saved one. False when the entry has no name left in
    // this folder.
    if (sim::Child(*folder, name) == entry) return true;
    for (const auto& [key, named] : folder->children)
      if (named.second == entry) return name = named.first, true;
    return false;
  }
};

TFile::TFile() = default;
TFile::~TFile() = default;
TFile::TFile(TFile&&) noexcept = default;
TFile& TFile::operator=(TFile&&) noexcept = default;
TFile::TFile(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}

// Checks follow this order: name, existence, junction, folder, lock. A folder opened as a file is
// access denied, as in Windows.
SysError TFolder::OpenFile(const std::string& name, TFile& out) const {
  sim::FileOperation();
  if (!ValidName(name)) return errorInvalidName;
  const sim::EntryRef e = sim::Child(*FImpl->entry, name);
  if (!e) return errorFileNotFound;
  if (e->reparse) return errorReparsePoint;
  if (e->folder) return errorAccessDenied;
  if (e->lockedOpen) return errorSharingViolation;
  out = TFile(std::make_unique<TFile::Impl>(TFile::Impl{e, FImpl->entry, name, FImpl->PathOf(name)}));
  return kNoError;
}

// The readers count is taken only after a successful open and given back by the handle's
// destructor.
SysError TFolder::OpenToRead(const std::string& name, TFile& out) const {
  const SysError opened = OpenFile(name, out);
  if (opened != kNoError) return opened;
  out.Backend()->reading = true;
  ++out.Backend()->entry->readers;
  return kNoError;
}

// Asks the handle, not the folder: no look-up of a name.
FileFacts TFile::Facts() const { return FactsOf(*FImpl->entry); }

SysError TFile::ReadGuard(Guard& out) const {
  out = GuardOf(*FImpl->entry);
  return kNoError;
}

// The rename hook sees the handle's saved path before Locate refreshes the name, and it can refuse
// before any other check. A name that already leads to this same entry needs no replace: renaming
// "a.txt" to "A.TXT" in the same folder drops the old spelling and puts the new one.
SysError TFile::MoveTo(const TFolder& folder, const std::string& name, bool replace) {
  sim::FileOperation();
  sim::SimEntry& to = *folder.Backend()->entry;
  if (!sim::AllowRename(FImpl->path, folder.Path() + name)) return errorAccessDenied;
  if (!FImpl->Locate()) return errorFileNotFound;
  if (FImpl->entry->lockedOpen) return errorSharingViolation;
  if (!ValidName(name)) return errorInvalidName;
  if (to.denyWrite) return errorAccessDenied;
  const sim::EntryRef old = sim::Child(to, name);
  if (old && old != FImpl->entry) {
    if (!replace) return errorAlreadyExists;
    // A file may be replaced only when it is a plain, writable, unheld file; a lock counts as a
    // sharing violation instead.
    if (old->folder || old->reparse || old->readOnly || old->held > 0) return errorAccessDenied;
    if (old->lockedOpen) return errorSharingViolation;
  }
  // The file's own name goes first, then the replaced file's, so the new name is free when
  // PutChild runs.
  sim::TakeChild(*FImpl->folder, FImpl->name);
  if (old && old != FImpl->entry) sim::TakeChild(to, name);
  sim::PutChild(to, name, FImpl->entry);
  FImpl->folder = folder.Backend()->entry;
  FImpl->name = name;
  FImpl->path = folder.Path() + name;
  return kNoError;
}

// Adds a second name for the same entry, raising its links count through PutChild. The configured
// refusal code is returned as it is, before the name is checked.
SysError TFile::LinkAs(const TFolder& folder, const std::string& name) {
  sim::FileOperation();
  if (!sim::HardLinks()) return errorNotSupported;
  if (sim::LinkRefusal()) return sim::LinkRefusal();
  sim::SimEntry& to = *folder.Backend()->entry;
  if (!ValidName(name)) return errorInvalidName;
  if (to.denyWrite) return errorAccessDenied;
  if (sim::Child(to, name)) return errorAlreadyExists;
  sim::PutChild(to, name, FImpl->entry);
  return kNoError;
}

// Charges the whole size before the copy exists. The copy takes hidden and access but, being a new
// entry, none of the owner or writers. A cut at the first operation below leaves an empty copy, at
// the second the first half, and the space stays charged in both cases.
FileId TFile::CopyAs(const TFolder& folder, const std::string& name) const {
  sim::FileOperation();
  folder.Backend()->RequireCreatable(name);
  const sim::SimEntry& old = *FImpl->entry;
  Spend(old.bytes.size(), folder.Path() + name);
  sim::EntryRef copy = sim::NewFile();
  copy->hidden = old.hidden;
  copy->access = old.access;
  sim::PutChild(*folder.Backend()->entry, name, copy);
  sim::FileOperation();  // a cut here leaves half a copy
  copy->bytes = old.bytes.substr(0, old.bytes.size() / 2);
  sim::FileOperation();
  copy->bytes = old.bytes;
  return FileIdOf(*copy);
}

// Locate first, so a file renamed by someone else in the same folder is still found.
SysError TFile::Delete() {
  sim::FileOperation();
  if (!FImpl->Locate()) return errorFileNotFound;
  const sim::SimEntry& e = *FImpl->entry;
  if (e.lockedOpen) return errorSharingViolation;
  if (e.readOnly) return errorAccessDenied;
  GiveBack(e.bytes.size());
  sim::TakeChild(*FImpl->folder, FImpl->name);
  return kNoError;
}

// The digest covers the bytes the file holds at this moment.
SysError TFile::Sum(Sha256Digest& out) const {
  sim::FileOperation();
  if (!FImpl->Locate()) return errorFileNotFound;
  out = Sha256(FImpl->entry->bytes.data(), FImpl->entry->bytes.size());
  return kNoError;
}

// -------------------------------------------------------------------- views

// The file's own bytes, as a mapping shows them: nobody writes them while
// the handle that was mapped is held to be read.
struct TFileView::Impl {
  // Shares the entry rather than copying its bytes, so the view always shows its current content.
  sim::EntryRef entry;
};

TFileView::TFileView() = default;
TFileView::~TFileView() = default;
TFileView::TFileView(TFileView&&) noexcept = default;
TFileView& TFileView::operator=(TFileView&&) noexcept = default;
TFileView::TFileView(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}

// A default view and an empty file both give null.
const unsigned char* TFileView::Data() const {
  if (!FImpl || FImpl->entry->bytes.empty()) return nullptr;
  return reinterpret_cast<const unsigned char*>(FImpl->entry->bytes.data());
}
uint64_t TFileView::Size() const { return FImpl ? FImpl->entry->bytes.size() : 0; }

// No check is made beyond counting the operation; any open handle can be mapped.
SysError TFile::MapReadOnly(TFileView& out) const {
  sim::FileOperation();
  out = TFileView(std::make_unique<TFileView::Impl>(TFileView::Impl{FImpl->entry}));
  return kNoError;
}

std::string NameKey(const std::string& name) { return sim::NameKeyOf(name); }

// Hands out successive values from a fixed start, one per call, for the whole run of the program.
uint32_t FreshToken() {
  static uint32_t next = 0x5eed0000;
  return next++;
}
