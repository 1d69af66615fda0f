// File operations on the simulated machine, failing the way Windows does.
#include "platform/Exceptions.h"
#include "platform/FileOps.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/sim/SimFileSystem.h"

namespace {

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

int tempCounter = 0;

}  // namespace

TargetState QueryTarget(const std::string& path) {
  sim::CountQuery();
  const std::string full = sim::FullPath(path);
  if (!ValidName(full) || !ParentFolder(full)) return TargetState::Invalid;
  const sim::SimEntry* e = sim::FindEntry(full);
  if (!e) return TargetState::Missing;
  if (e->folder) return TargetState::Folder;
  if (e->lockedOpen) return TargetState::Locked;
  return e->readOnly ? TargetState::ReadOnlyFile : TargetState::File;
}

std::string WriteTempFile(const std::string& folder, const unsigned char* data, size_t size) {
  KeepAnswering();
  const sim::SimEntry* dir = sim::FindEntry(folder.empty() ? sim::CurrentFolder() : folder);
  if (!dir || !dir->folder) throw EFCreateError(folder, errorPathNotFound);
  if (dir->denyWrite) throw EFCreateError(folder, errorAccessDenied);
  const long long free = sim::FreeSpace();
  if (free >= 0 && static_cast<long long>(size) > free) throw EWriteError(folder, errorDiskFull);
  std::string path;
  do path = folder + "~tmp" + IntToStr(tempCounter++) + ".tmp";
  while (sim::FindEntry(path));
  sim::AddFile(path, std::string(reinterpret_cast<const char*>(data), size));
  if (free >= 0) sim::SetFreeSpace(free - static_cast<long long>(size));
  return path;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (!sim::AllowRename(from, to)) return false;
  sim::SimEntry* source = sim::FindEntry(from);
  if (!source || source->folder || source->lockedOpen || sim::FindEntry(to) || !ParentFolder(sim::FullPath(to)))
    return false;
  const sim::SimEntry moved = *source;
  sim::RemoveEntry(from);
  sim::AddFile(to, moved.bytes);
  *sim::FindEntry(to) = moved;
  return true;
}

bool DeleteFileAt(const std::string& path) {
  const sim::SimEntry* e = sim::FindEntry(path);
  if (!e || e->folder || e->lockedOpen || e->readOnly) return false;
  const long long free = sim::FreeSpace();
  if (free >= 0) sim::SetFreeSpace(free + static_cast<long long>(e->bytes.size()));
  return sim::RemoveEntry(path);
}
