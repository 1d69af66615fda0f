// Folders held open by handle: the product's, those beneath it, and the
// patch's own.
#include <vector>

#include "platform/Exceptions.h"
#include "platform/win32/FileHandles.h"
#include "platform/win32/Security.h"

using namespace fileops;

TFolder::TFolder() = default;
TFolder::~TFolder() = default;
TFolder::TFolder(TFolder&&) noexcept = default;
TFolder& TFolder::operator=(TFolder&&) noexcept = default;
TFolder::TFolder(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}

namespace {

// A folder opened: a real one, not a link, with its identity.
SysError Hold(ScopedFileHandle h, const std::string& path, TFolder& out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.Get(), &info)) return LastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return errorReparsePoint;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  auto impl = std::make_unique<TFolder::Impl>();
  impl->handle = std::move(h);
  impl->path = path;
  impl->identity = {info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  out = TFolder(std::move(impl));
  return kNoError;
}

// A folder of the patch's own is held with the right to remove it, so that
// it is removed through the handle that held it (TFolder::Remove).
SysError OpenChildFolder(const TFolder::Impl& parent, const std::string& name, bool own, TFolder& out) {
  nt::OpenRequest request;
  request.access = kFolderAccess | (own ? DELETE : 0);
  request.share = kShareHeld;
  request.options = nt::kDirectory;
  DWORD error = 0;
  ScopedFileHandle h = parent.Open(name, request, error);
  if (!h) return error;
  // Wine opens a symbolic link's target whatever is asked: its listing tells.
  const DWORD listed = nt::ListedAttributes(parent.handle.Get(), Widen932(name));
  if (IsLink(h.Get()) || (listed != INVALID_FILE_ATTRIBUTES && (listed & FILE_ATTRIBUTE_REPARSE_POINT)))
    return errorReparsePoint;
  return Hold(std::move(h), parent.PathOf(name) + "\\", out);
}

}  // namespace

SysError TFolder::OpenRoot(const std::string& path, TFolder& out) {
  const WideText wide = Widen932(path.empty() ? "." : path);
  // Without write sharing: a second run, which asks to write, is refused
  // while this one holds the folder; other programs' files in it are not.
  ScopedFileHandle h(CreateFileW(wide.c_str(), kFolderAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return LastError();
  return Hold(std::move(h), path, out);
}

SysError TFolder::OpenFolder(const std::string& name, TFolder& out, bool own) const {
  return OpenChildFolder(*FImpl, name, own, out);
}

SysError TFolder::MakeOwnFolder(const std::string& name, TFolder& out) const {
  std::vector<BYTE> security = OwnFolderDescriptor(FImpl->handle.Get());
  nt::OpenRequest request;
  request.access = kFolderAccess | DELETE;
  request.share = kShareHeld;
  request.disposition = nt::kCreateNew;
  request.options = nt::kDirectory;
  request.security = security.empty() ? nullptr : security.data();
  DWORD error = 0;
  ScopedFileHandle h = FImpl->Open(name, request, error);
  if (!h) return error;
  return Hold(std::move(h), FImpl->PathOf(name) + "\\", out);
}

// With no descriptor of ours: it takes what its parent hands a new folder.
SysError TFolder::MakeFolder(const std::string& name, TFolder& out) const {
  nt::OpenRequest request;
  request.access = kFolderAccess | DELETE;
  request.share = kShareHeld;
  request.disposition = nt::kCreateNew;
  request.options = nt::kDirectory;
  DWORD error = 0;
  ScopedFileHandle h = FImpl->Open(name, request, error);
  if (!h) return error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error;
  return Hold(std::move(h), FImpl->PathOf(name) + "\\", out);
}

SysError TFolder::Remove() {
  const SysError error = nt::MarkForDeletion(FImpl->handle.Get());  // gone as the handle closes
  FImpl.reset();
  return error;
}

FileId TFolder::Identity() const { return FImpl->identity; }
const std::string& TFolder::Path() const { return FImpl->path; }

namespace {

SysError PlaceOf(HANDLE h, FolderPlace& out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return LastError();
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  wchar_t final[1024];
  const DWORD length = GetFinalPathNameByHandleW(h, final, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0) return LastError();
  if (length >= 1024) return ERROR_FILENAME_EXCED_RANGE;
  out.path.assign(reinterpret_cast<const char*>(final), length * sizeof(wchar_t));
  out.id = {info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  return kNoError;
}

}  // namespace

SysError LocateFolder(const std::string& path, FolderPlace& out) {
  const WideText wide = Widen932(path.empty() ? "." : path);
  if (wide.empty()) return ERROR_INVALID_NAME;
  const ScopedFileHandle h(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return LastError();
  return PlaceOf(h.Get(), out);
}

SysError TFolder::Locate(FolderPlace& out) const { return PlaceOf(FImpl->handle.Get(), out); }

SysError TFolder::ReadGuard(Guard& out) const { return fileops::ReadGuard(FImpl->handle.Get(), out); }

// Gone as its handle closes, also when the program is killed first.
SysError TFolder::ProbeOwnGuard(const std::string& name, Guard& out) const {
  const std::vector<BYTE> security = OwnDescriptor();
  nt::OpenRequest request;
  request.access = READ_CONTROL | FILE_READ_ATTRIBUTES | DELETE;
  request.disposition = nt::kCreateNew;
  request.options = nt::kNonDirectory | nt::kDeleteOnClose;
  request.security = security.empty() ? nullptr : const_cast<BYTE*>(security.data());
  DWORD error = 0;
  const ScopedFileHandle probe = FImpl->Open(name, request, error);
  if (!probe) return error;
  return fileops::ReadGuard(probe.Get(), out);
}

// No flag tells whether numbers last; the file system's name does. A volume
// that will not say is taken for one whose numbers move.
bool TFolder::KeepsFileNumbers() const {
  wchar_t system[MAX_PATH + 1];
  if (!GetVolumeInformationByHandleW(FImpl->handle.Get(), nullptr, 0, nullptr, nullptr, nullptr, system,
                                     MAX_PATH + 1))
    return false;
  for (const wchar_t* fat : {L"FAT", L"FAT12", L"FAT16", L"FAT32", L"exFAT"})
    if (CompareStringOrdinal(system, -1, fat, -1, TRUE) == CSTR_EQUAL) return false;
  return true;
}

FileFacts TFolder::Inspect(const std::string& name, FileTraits* traits) const {
  // With DELETE access: refused while another program holds the file without
  // letting it be deleted, which is what would make a rename over it fail.
  // Sharing everything, this look takes nothing from such a program.
  nt::OpenRequest request;
  request.access = DELETE | FILE_READ_ATTRIBUTES | (traits ? READ_CONTROL : 0);
  request.share = kShareAll;
  DWORD error = 0;
  ScopedFileHandle h = FImpl->Open(name, request, error);
  FileFacts f;
  HandleInfo info;
  if (h) {
    f = FactsOf(h.Get(), info);
    if (traits && f.state == TargetState::File && !ReadTraits(h.Get(), info.attributes, *traits))
      f.state = TargetState::Invalid;
    return f;
  }
  if (error == ERROR_FILE_NOT_FOUND) return f;
  // Attributes alone can be read whoever holds the file.
  request.access = FILE_READ_ATTRIBUTES;
  DWORD again = 0;
  h = FImpl->Open(name, request, again);
  if (!h) return f.state = TargetState::Invalid, f;
  f = FactsOf(h.Get(), info);
  if (error == ERROR_SHARING_VIOLATION && f.state == TargetState::File) f.state = TargetState::Locked;
  if (f.state == TargetState::File) f.state = TargetState::Invalid;  // no right to replace it
  return f;
}

bool TFolder::List(std::vector<Listed>& names) const {
  names.clear();
  DWORD error = 0;
  return nt::List(
      FImpl->handle.Get(),
      [&](const wchar_t* wide, size_t length, DWORD attributes) {
        // A name code page 932 cannot express is no entry's name.
        std::string name;
        if (Narrow932(wide, length, name))
          names.push_back({NameKey(name), (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
      },
      error);
}