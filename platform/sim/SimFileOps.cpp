// File operations on the simulated machine, failing the way Windows does.
// Each one counts as a file operation, so a test can cut the power before it.
#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/FileOps.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimFlushBatch.h"

namespace {

// The attribute bit the simulated files keep, as Windows numbers it.
constexpr uint32_t kHidden = 0x2;

// As on Windows: a file by its number alone, a folder with its volume's.
FileId FileIdOf(const sim::SimEntry& e) { return {0, e.id}; }

bool ValidName(const std::string& full) {
  const std::string name = full.substr(ExtractFilePath(full).size());
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (size_t i = 3; i < full.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(full[i]);
    if (ByteType(full, i + 1) != mbSingleByte) continue;
    if (c < 0x20 || std::string("<>:\"/|?*").find(static_cast<char>(c)) != std::string::npos) return false;
  }
  return true;
}

sim::SimEntry* ParentFolder(const std::string& full) {
  sim::SimEntry* parent = sim::FindEntry(ExtractFilePath(full));
  return parent && parent->folder ? parent : nullptr;
}

// A name a new file can be given: a valid one, free, in a folder that exists
// and may be written.
void RequireCreatable(const std::string& path) {
  const std::string full = sim::FullPath(path);
  const sim::SimEntry* dir = ParentFolder(full);
  if (!ValidName(full)) throw EFCreateError(path, errorInvalidName);
  if (!dir) throw EFCreateError(path, errorPathNotFound);
  if (dir->denyWrite) throw EFCreateError(path, errorAccessDenied);
  if (sim::FindEntry(full)) throw EFCreateError(path, errorFileExists);
}

void Spend(size_t size) {
  const long long free = sim::FreeSpace();
  if (free >= 0 && static_cast<long long>(size) > free) throw EWriteError("", errorDiskFull);
  if (free >= 0) sim::SetFreeSpace(free - static_cast<long long>(size));
}

sim::SimEntry* MovableFile(const std::string& from) {
  sim::SimEntry* source = sim::FindEntry(from);
  return source && !source->folder && !source->lockedOpen ? source : nullptr;
}

bool Move(const std::string& from, const std::string& to) {
  if (!sim::LinkEntry(from, to)) return false;
  sim::RemoveEntry(from);
  return true;
}

}  // namespace

FileFacts InspectFile(const std::string& path, FileTraits* traits) {
  sim::FileOperation();
  sim::CountQuery();
  FileFacts f;
  const std::string full = sim::FullPath(path);
  if (!ValidName(full) || !ParentFolder(full)) return f.state = TargetState::Invalid, f;
  const sim::SimEntry* e = sim::FindEntry(full);
  if (!e) return f;
  if (e->reparse) return f.state = TargetState::Link, f;
  if (e->folder) return f.state = TargetState::Folder, f;
  f.state = e->lockedOpen ? TargetState::Locked : e->readOnly ? TargetState::ReadOnlyFile : TargetState::File;
  f.id = FileIdOf(*e);
  f.size = e->bytes.size();
  if (traits) *traits = {e->hidden ? kHidden : 0, e->access};
  return f;
}

std::string NameKey(const std::string& name) {
  std::string key = name;
  bool trail = false;
  for (char& c : key) {
    if (!trail && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    trail = !trail && IsLeadByte932(static_cast<unsigned char>(c));
  }
  return key;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& keys) {
  sim::FileOperation();
  const sim::SimEntry* dir = sim::FindEntry(folder.empty() ? sim::CurrentFolder() : folder);
  if (!dir || !dir->folder) return false;
  keys.clear();
  for (const std::string& name : sim::Children(folder.empty() ? sim::CurrentFolder() : folder))
    keys.push_back(NameKey(name));
  return true;
}

bool FolderIdentity(const std::string& path, FileId& id) {
  sim::FileOperation();
  const sim::SimEntry* e = sim::FindEntry(path.empty() ? sim::CurrentFolder() : path);
  if (!e || !e->folder || e->reparse) return false;
  id = {7, e->id};
  return true;
}

FileId WriteNewFile(const std::string& path, const unsigned char* data, size_t size, ExpectedContent expected,
                    TFlushBatch* flushes, const FileTraits* like) {
  sim::FileOperation();
  const bool hidden = like && (like->attributes & kHidden);
  const std::string access = like ? like->rights : std::string();
  RequireCreatable(path);
  sim::AddFile(path, std::string());
  sim::FindEntry(path)->hidden = hidden;
  sim::FindEntry(path)->access = access;
  sim::FileOperation();  // a cut here leaves the file as created, empty
  try {
    if (expected.known && Crc32(0, data, size) != expected.crc) throw EWriteError(path, errorCrc);
    Spend(size);
  } catch (...) {
    sim::RemoveEntry(path);
    throw;
  }
  sim::SimEntry* e = sim::FindEntry(path);
  e->bytes.assign(reinterpret_cast<const char*>(data), size);
  AddProgress(size);
  if (flushes) flushes->Backend().files.push_back(path);
  return FileIdOf(*e);
}

bool FlushVolumeOf(const std::string&) {
  sim::FileOperation();
  if (!sim::VolumeFlushes()) return false;
  sim::NoteFlush("volume");
  return true;
}

FileId KeepCopy(const std::string& existing, const std::string& copy) {
  sim::FileOperation();
  RequireCreatable(copy);
  const sim::SimEntry* source = sim::FindEntry(existing);
  if (!source || source->folder) throw EFCreateError(existing, errorFileNotFound);
  if (sim::HardLinks()) {
    sim::LinkEntry(existing, copy);
    return FileId();
  }
  Spend(source->bytes.size());
  const sim::SimEntry old = *source;
  sim::AddFile(copy, old.bytes);
  sim::SimEntry* e = sim::FindEntry(copy);
  e->hidden = old.hidden;
  e->access = old.access;
  return FileIdOf(*e);
}

bool RenameFile(const std::string& from, const std::string& to) {
  sim::FileOperation();
  if (!sim::AllowRename(from, to) || !MovableFile(from) || sim::FindEntry(to) || !ParentFolder(sim::FullPath(to)))
    return false;
  return Move(from, to);
}

bool ReplaceWith(const std::string& from, const std::string& to) {
  sim::FileOperation();
  if (!sim::AllowRename(from, to) || !MovableFile(from) || !ParentFolder(sim::FullPath(to))) return false;
  const sim::SimEntry* old = sim::FindEntry(to);
  if (old && (old->folder || old->lockedOpen || old->readOnly)) return false;
  sim::RemoveEntry(to);
  return Move(from, to);
}

bool DeleteFileAt(const std::string& path) {
  sim::FileOperation();
  const sim::SimEntry* e = sim::FindEntry(path);
  if (!e || e->folder || e->lockedOpen || e->readOnly) return false;
  const long long free = sim::FreeSpace();
  if (free >= 0) sim::SetFreeSpace(free + static_cast<long long>(e->bytes.size()));
  return sim::RemoveEntry(path);
}

void CreateFolder(const std::string& path) {
  sim::FileOperation();
  RequireCreatable(path);
  sim::AddFolder(path);
}

bool RemoveEmptyFolder(const std::string& path) {
  sim::FileOperation();
  const sim::SimEntry* e = sim::FindEntry(path);
  if (!e || !e->folder || e->reparse || sim::HoldsAnything(path)) return false;
  return sim::RemoveEntry(path);
}

namespace {

// In two writes, so that a cut between them leaves a block cut short.
void AppendInTwo(sim::SimEntry* e, const std::string& bytes) {
  const size_t half = bytes.size() / 2;
  sim::FileOperation();
  e->bytes += bytes.substr(0, half);
  sim::FileOperation();
  e->bytes += bytes.substr(half);
}

}  // namespace

void CreateSmallFile(const std::string& path, const std::string& bytes) {
  sim::FileOperation();
  RequireCreatable(path);
  sim::AddFile(path, std::string());
  AppendInTwo(sim::FindEntry(path), bytes);
}

void AppendDurably(const std::string& path, const std::string& bytes) {
  sim::FileOperation();
  sim::SimEntry* e = sim::FindEntry(path);
  if (!e || e->folder) throw EWriteError(path, errorFileNotFound);
  AppendInTwo(e, bytes);
  sim::NoteFlush(path);
}

SmallFile ReadSmallFile(const std::string& path, size_t limit, std::string& bytes) {
  sim::FileOperation();
  const sim::SimEntry* e = sim::FindEntry(path);
  if (!e) return SmallFile::Missing;
  if (e->folder || e->reparse || e->lockedOpen || e->bytes.size() > limit) return SmallFile::Unreadable;
  bytes = e->bytes;
  return SmallFile::Read;
}

uint32_t FreshToken() {
  static uint32_t next = 0x5eed0000;
  return next++;
}
