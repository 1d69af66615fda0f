#include "platform/FileOps.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/win32/FileInfo.h"
#include "platform/win32/FlushBatch.h"
#include "platform/win32/Handles.h"
#include "platform/win32/NtFile.h"
#include "platform/win32/WideText932.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A folder held: others may read and write in it, but nobody can rename or
// remove it meanwhile.
constexpr DWORD kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                FILE_READ_ATTRIBUTES | READ_CONTROL;
// What only administrators and the system may read or change.
const wchar_t kOwnersOnly[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
constexpr DWORD kWriteFault = 29;  // ERROR_WRITE_FAULT: a write that wrote nothing and said nothing

// Beneath the patch's folder, a file's number on the volume is its identity.
FileId FileIdOf(uint64_t number) { return {0, number}; }

// The system's code for the last failure, never success.
DWORD LastError() {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
}

TargetState StateOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return TargetState::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return TargetState::Folder;
  return attributes & FILE_ATTRIBUTE_READONLY ? TargetState::ReadOnlyFile : TargetState::File;
}

FileFacts FactsOf(HANDLE h, HandleInfo& info) {
  FileFacts f;
  if (!ReadHandleInfo(h, info)) return f.state = TargetState::Invalid, f;
  f.state = StateOf(info.attributes);
  f.id = FileIdOf(info.number);
  f.size = info.size;
  return f;
}

bool IsLink(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  return !GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Writes every byte, or answers what stopped it. A write that straddles a
// full disk can come back short without failing: loop until every byte is
// down; one that writes nothing and says nothing is a failure all the same.
DWORD WriteBytes(HANDLE file, const unsigned char* data, size_t size, uint32_t* sum) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!WriteFile(file, data, chunk, &written, nullptr)) return LastError();
    if (written == 0) return kWriteFault;
    if (sum) *sum = Crc32(*sum, data, written);
    data += written;
    size -= written;
  }
  return ERROR_SUCCESS;
}

DWORD WritePieces(HANDLE file, TPieceSource& pieces, const ExpectedContent& expected) {
  uint32_t sum = 0;
  const unsigned char* data;
  size_t size;
  while (pieces.Next(data, size))
    if (const DWORD error = WriteBytes(file, data, size, expected.known ? &sum : nullptr)) return error;
  return expected.known && sum != expected.crc ? ERROR_CRC : ERROR_SUCCESS;
}

// What a replacement takes over, read through the handle that looked at the
// file. false, with the system's error, when its access rights are unreadable.
bool ReadTraits(HANDLE h, DWORD attributes, FileTraits& traits) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  traits.attributes = attributes & kKept;
  traits.rights.clear();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                      nullptr, &descriptor);
  // A volume that keeps no access rights (FAT) has none to hand on.
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return true;
  if (error != ERROR_SUCCESS) return SetLastError(error), false;
  const ScopedLocalMemory owned(descriptor);
  traits.rights.assign(static_cast<const char*>(descriptor), GetSecurityDescriptorLength(descriptor));
  return true;
}

// A self-relative security descriptor from its text form.
std::vector<BYTE> Descriptor(const wchar_t* text) {
  PSECURITY_DESCRIPTOR made = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &made, nullptr)) return {};
  const ScopedLocalMemory owned(made);
  const auto* bytes = static_cast<const BYTE*>(made);
  return std::vector<BYTE>(bytes, bytes + GetSecurityDescriptorLength(made));
}

// For a folder of the patch's own in parent: administrators and the system
// alone may change it, and what is made in it takes, as inherited rights,
// what parent would hand a file made in it. Empty where the volume keeps no
// rights.
std::vector<BYTE> OwnFolderDescriptor(HANDLE parent) {
  PACL parentRights = nullptr;
  PSECURITY_DESCRIPTOR held = nullptr;
  if (GetSecurityInfo(parent, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &parentRights, nullptr,
                      &held) != ERROR_SUCCESS)
    return {};
  const ScopedLocalMemory owned(held);
  std::vector<BYTE> base = Descriptor(kOwnersOnly);
  BOOL present = FALSE, defaulted = FALSE;
  PACL ownRights = nullptr;
  if (base.empty() || !GetSecurityDescriptorDacl(base.data(), &present, &ownRights, &defaulted) || !ownRights) return {};
  ACL_SIZE_INFORMATION sizes{};
  GetAclInformation(ownRights, &sizes, sizeof sizes, AclSizeInformation);
  DWORD total = sizes.AclBytesInUse;
  const DWORD inherited = parentRights ? parentRights->AceCount : 0;
  if (parentRights) total += parentRights->AclSize;
  std::vector<BYTE> acl(total);
  auto* rights = reinterpret_cast<PACL>(acl.data());
  if (!InitializeAcl(rights, total, ACL_REVISION)) return {};
  for (DWORD i = 0; i < sizes.AceCount; ++i) {
    void* ace = nullptr;
    if (GetAce(ownRights, i, &ace)) AddAce(rights, ACL_REVISION, MAXDWORD, ace, static_cast<ACE_HEADER*>(ace)->AceSize);
  }
  for (DWORD i = 0; i < inherited; ++i) {
    void* ace = nullptr;
    if (!GetAce(parentRights, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (!(header->AceFlags & OBJECT_INHERIT_ACE)) continue;
    std::vector<BYTE> copy(static_cast<const BYTE*>(ace), static_cast<const BYTE*>(ace) + header->AceSize);
    reinterpret_cast<ACE_HEADER*>(copy.data())->AceFlags = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | NO_PROPAGATE_INHERIT_ACE;
    AddAce(rights, ACL_REVISION, MAXDWORD, copy.data(), header->AceSize);
  }
  SECURITY_DESCRIPTOR absolute;
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
      !GetSecurityDescriptorOwner(base.data(), &owner, &ownerDefaulted) ||
      !SetSecurityDescriptorOwner(&absolute, owner, FALSE) || !SetSecurityDescriptorDacl(&absolute, TRUE, rights, FALSE) ||
      !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return {};
  DWORD size = 0;
  MakeSelfRelativeSD(&absolute, nullptr, &size);
  std::vector<BYTE> out(size);
  if (!MakeSelfRelativeSD(&absolute, out.data(), &size)) return {};
  return out;
}

// A name code page 932 can express, as the system takes it.
bool WideName(const std::string& name, WideText& wide) {
  if (name.empty()) return false;
  wide = Widen932(name);
  return !wide.empty();
}

}  // namespace

// ------------------------------------------------------------------ folders

struct TFolder::Impl {
  ScopedFileHandle handle;
  std::string path;  // with a trailing "\"
  FileId identity;
  mutable ScopedFileHandle volume;  // the volume's own, once asked for

  std::string PathOf(const std::string& name) const { return path + name; }

  ScopedFileHandle Open(const std::string& name, const nt::OpenRequest& request, DWORD& error) const {
    WideText wide;
    if (!WideName(name, wide)) return error = ERROR_INVALID_NAME, ScopedFileHandle();
    return nt::Open(handle.Get(), wide, request, error);
  }
};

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

SysError OpenChildFolder(const TFolder::Impl& parent, const std::string& name, TFolder& out) {
  nt::OpenRequest request;
  request.access = kFolderAccess;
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

SysError TFolder::OpenFolder(const std::string& name, TFolder& out) const { return OpenChildFolder(*FImpl, name, out); }

SysError TFolder::MakeOwnFolder(const std::string& name, TFolder& out) const {
  std::vector<BYTE> security = OwnFolderDescriptor(FImpl->handle.Get());
  nt::OpenRequest request;
  request.access = kFolderAccess;
  request.share = kShareHeld;
  request.disposition = nt::kCreateNew;
  request.options = nt::kDirectory;
  request.security = security.empty() ? nullptr : security.data();
  DWORD error = 0;
  ScopedFileHandle h = FImpl->Open(name, request, error);
  if (!h) return error;
  return Hold(std::move(h), FImpl->PathOf(name) + "\\", out);
}

SysError TFolder::RemoveFolder(const std::string& name, const FileId& expected) const {
  nt::OpenRequest request;
  request.access = DELETE | FILE_READ_ATTRIBUTES;
  request.share = kShareAll;
  request.options = nt::kDirectory;
  DWORD error = 0;
  const ScopedFileHandle h = FImpl->Open(name, request, error);
  if (!h) return error;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.Get(), &info)) return LastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return errorReparsePoint;
  const FileId id{info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  if (id != expected) return ERROR_ACCESS_DENIED;
  return nt::MarkForDeletion(h.Get());  // gone with this handle
}

FileId TFolder::Identity() const { return FImpl->identity; }
const std::string& TFolder::Path() const { return FImpl->path; }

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

std::string NameKey(const std::string& name) {
  WideText wide = Widen932(name);
  // The invariant upper case is how the file systems compare names.
  if (!wide.empty())
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()), wide.data(),
                 static_cast<int>(wide.size()));
  return std::string(reinterpret_cast<const char*>(wide.c_str()), wide.size() * sizeof(wchar_t));
}

namespace {

nt::OpenRequest NewFileRequest(const FileTraits* like) {
  nt::OpenRequest request;
  request.access = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES;
  request.disposition = nt::kCreateNew;
  request.options = nt::kNonDirectory;
  request.attributes = like && like->attributes ? like->attributes : FILE_ATTRIBUTE_NORMAL;
  if (like && !like->rights.empty()) request.security = const_cast<char*>(like->rights.data());
  return request;
}

// A new file written: handed to flushes, or closed; on failure removed.
FileId Written(ScopedFileHandle file, DWORD error, const std::string& path, TFlushBatch* flushes) {
  uint64_t number = 0;
  if (error == ERROR_SUCCESS) {
    if (ReadFileNumber(file.Get(), number)) {
      if (flushes) flushes->Backend().Add(std::move(file), path);
      return FileIdOf(number);
    }
    error = LastError();
  }
  nt::MarkForDeletion(file.Get());  // nothing left behind
  throw EWriteError(path, error);
}

// Room on the disk for every byte before any is written: a mapped page that
// finds none when it is written back would be lost without a word. Where the
// system cannot be asked for the room (Wine answers that it has no such
// call), zeros written take it.
DWORD SetFullSize(HANDLE file, uint64_t size) {
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(file, FileAllocationInfo, &room, sizeof room)) {
    const std::vector<unsigned char> zeros(static_cast<size_t>(std::min<uint64_t>(size, 256u << 10)));
    for (uint64_t at = 0; at < size; at += zeros.size())
      if (const DWORD error =
              WriteBytes(file, zeros.data(), static_cast<size_t>(std::min<uint64_t>(zeros.size(), size - at)), nullptr))
        return error;
  }
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) ? ERROR_SUCCESS : LastError();
}

DWORD FillInPlace(HANDLE file, TInPlaceSource& source, const ExpectedContent& expected) {
  const uint64_t size = source.Size();
  if (size > SIZE_MAX) return ERROR_NOT_ENOUGH_MEMORY;
  if (const DWORD error = SetFullSize(file, size)) return error;
  if (size == 0) {
    source.Fill(nullptr);
    return expected.known && expected.crc != Crc32(0, nullptr, 0) ? ERROR_CRC : ERROR_SUCCESS;
  }
  const ScopedKernelHandle mapping(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr));
  if (!mapping) return LastError();
  const ScopedMappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return LastError();
  auto* bytes = static_cast<unsigned char*>(view.Get());
  source.Fill(bytes);
  if (expected.known && Crc32(0, bytes, static_cast<size_t>(size)) != expected.crc) return ERROR_CRC;
  return FlushViewOfFile(bytes, 0) ? ERROR_SUCCESS : LastError();
}

}  // namespace

FileId TFolder::WriteNewFile(const std::string& name, TPieceSource& pieces, ExpectedContent expected,
                             TFlushBatch* flushes, const FileTraits* like) const {
  const std::string path = FImpl->PathOf(name);
  DWORD error = 0;
  ScopedFileHandle file = FImpl->Open(name, NewFileRequest(like), error);
  if (!file) throw EFCreateError(path, error);
  error = WritePieces(file.Get(), pieces, expected);
  return Written(std::move(file), error, path, flushes);
}

FileId TFolder::WriteNewFileInPlace(const std::string& name, TInPlaceSource& bytes, ExpectedContent expected,
                                    TFlushBatch* flushes, const FileTraits* like) const {
  const std::string path = FImpl->PathOf(name);
  nt::OpenRequest request = NewFileRequest(like);
  request.access |= GENERIC_READ;  // a writable mapping reads the file too
  DWORD error = 0;
  ScopedFileHandle file = FImpl->Open(name, request, error);
  if (!file) throw EFCreateError(path, error);
  try {
    error = FillInPlace(file.Get(), bytes, expected);
  } catch (...) {
    nt::MarkForDeletion(file.Get());
    throw;
  }
  return Written(std::move(file), error, path, flushes);
}

void TFolder::CreateSmallFile(const std::string& name, const std::string& bytes) const {
  const std::vector<BYTE> security = Descriptor(kOwnersOnly);
  nt::OpenRequest request;
  request.access = FILE_APPEND_DATA | DELETE;
  request.share = FILE_SHARE_READ;
  request.disposition = nt::kCreateNew;
  request.options = nt::kNonDirectory;
  request.security = security.empty() ? nullptr : const_cast<BYTE*>(security.data());
  DWORD error = 0;
  const ScopedFileHandle file = FImpl->Open(name, request, error);
  if (!file) throw EFCreateError(FImpl->PathOf(name), error);
  error = WriteBytes(file.Get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr);
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file.Get())) error = LastError();
  if (error == ERROR_SUCCESS) return;
  nt::MarkForDeletion(file.Get());
  throw EWriteError(FImpl->PathOf(name), error);
}

void TFolder::AppendDurably(const std::string& name, const std::string& bytes) const {
  nt::OpenRequest request;
  request.access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
  request.share = FILE_SHARE_READ;
  request.options = nt::kNonDirectory;
  DWORD error = 0;
  const ScopedFileHandle file = FImpl->Open(name, request, error);
  if (!file) throw EFCreateError(FImpl->PathOf(name), error);
  if (IsLink(file.Get())) throw EFCreateError(FImpl->PathOf(name), errorReparsePoint);
  error = WriteBytes(file.Get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr);
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file.Get())) error = LastError();
  if (error != ERROR_SUCCESS) throw EWriteError(FImpl->PathOf(name), error);
}

SmallFile TFolder::ReadSmallFile(const std::string& name, size_t limit, std::string& bytes) const {
  nt::OpenRequest request;
  request.access = GENERIC_READ;
  request.share = FILE_SHARE_READ;
  request.options = nt::kNonDirectory;
  DWORD error = 0;
  const ScopedFileHandle file = FImpl->Open(name, request, error);
  if (!file) return error == ERROR_FILE_NOT_FOUND ? SmallFile::Missing : SmallFile::Unreadable;
  HandleInfo info;
  const FileFacts f = FactsOf(file.Get(), info);
  if (f.state != TargetState::File && f.state != TargetState::ReadOnlyFile) return SmallFile::Unreadable;
  if (f.size > limit) return SmallFile::Unreadable;
  std::string content(static_cast<size_t>(f.size), '\0');
  DWORD read = 0;
  if (!content.empty() && (!ReadFile(file.Get(), &content[0], static_cast<DWORD>(content.size()), &read, nullptr) ||
                           read != content.size()))
    return SmallFile::Unreadable;
  bytes = std::move(content);
  return SmallFile::Read;
}

// The volume is found from the folder's path: a path changed meanwhile could
// at worst name another volume to flush, which changes no file.
bool TFolder::CanFlushVolume() const {
  if (FImpl->volume) return true;
  wchar_t full[MAX_PATH], mountPoint[MAX_PATH], volume[64];
  const WideText wide = Widen932(FImpl->path.empty() ? "." : FImpl->path);
  const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH || !GetVolumePathNameW(full, mountPoint, MAX_PATH) ||
      !GetVolumeNameForVolumeMountPointW(mountPoint, volume, 64))
    return false;
  // "\\?\Volume{...}\" names the root folder; without its "\" the volume.
  const size_t end = wcslen(volume);
  if (end > 0 && volume[end - 1] == L'\\') volume[end - 1] = L'\0';
  FImpl->volume.Reset(
      CreateFileW(volume, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  return static_cast<bool>(FImpl->volume);
}

SysError TFolder::FlushVolume() const {
  if (!CanFlushVolume()) return ERROR_INVALID_FUNCTION;
  return FlushFileBuffers(FImpl->volume.Get()) ? kNoError : LastError();
}

void TFolder::FlushLater(const std::string& name, TFlushBatch& flushes) const {
  nt::OpenRequest request;
  request.access = GENERIC_WRITE;
  request.share = FILE_SHARE_READ;
  request.options = nt::kNonDirectory;
  DWORD error = 0;
  ScopedFileHandle file = FImpl->Open(name, request, error);
  if (!file) throw EWriteError(FImpl->PathOf(name), error);
  flushes.Backend().Add(std::move(file), FImpl->PathOf(name));
}

// -------------------------------------------------------------------- files

struct TFile::Impl {
  ScopedFileHandle handle;
  std::string path;
};

TFile::TFile() = default;
TFile::~TFile() = default;
TFile::TFile(TFile&&) noexcept = default;
TFile& TFile::operator=(TFile&&) noexcept = default;
TFile::TFile(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}

namespace {

// A file directly in the folder, never through a link.
SysError OpenFileAs(const TFolder::Impl& folder, const std::string& name, const nt::OpenRequest& request, TFile& out) {
  DWORD error = 0;
  ScopedFileHandle h = folder.Open(name, request, error);
  if (!h) return error;
  if (IsLink(h.Get())) return errorReparsePoint;
  out = TFile(std::make_unique<TFile::Impl>(TFile::Impl{std::move(h), folder.PathOf(name)}));
  return kNoError;
}

}  // namespace

SysError TFolder::OpenFile(const std::string& name, TFile& out) const {
  nt::OpenRequest request;
  request.access = DELETE | FILE_READ_ATTRIBUTES | FILE_READ_DATA;
  request.share = kShareAll;
  request.options = nt::kNonDirectory;
  return OpenFileAs(*FImpl, name, request, out);
}

SysError TFolder::OpenToRead(const std::string& name, TFile& out) const {
  nt::OpenRequest request;
  request.access = FILE_GENERIC_READ;
  request.share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  request.options = nt::kNonDirectory;
  return OpenFileAs(*FImpl, name, request, out);
}

FileFacts TFile::Facts() const {
  HandleInfo info;
  return FactsOf(FImpl->handle.Get(), info);
}

SysError TFile::MoveTo(const TFolder& folder, const std::string& name, bool replace) {
  WideText wide;
  if (!WideName(name, wide)) return ERROR_INVALID_NAME;
  return nt::Rename(FImpl->handle.Get(), folder.Backend()->handle.Get(), wide, replace);
}

SysError TFile::LinkAs(const TFolder& folder, const std::string& name) {
  WideText wide;
  if (!WideName(name, wide)) return ERROR_INVALID_NAME;
  return nt::Link(FImpl->handle.Get(), folder.Backend()->handle.Get(), wide);
}

SysError TFile::Delete() { return nt::MarkForDeletion(FImpl->handle.Get()); }

namespace {

// Reads the file through the handle from its start, a piece at a time, at
// positions of our own: the handle's own position is nobody's to rely on.
template <class Take>
DWORD ReadPieces(HANDLE file, uint64_t size, Take take) {
  std::vector<unsigned char> piece(256u << 10);
  for (uint64_t at = 0; at < size;) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD read = 0;
    if (!ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &read, &where)) return LastError();
    if (read == 0) return ERROR_HANDLE_EOF;
    if (const DWORD error = take(piece.data(), read)) return error;
    at += read;
  }
  return ERROR_SUCCESS;
}

}  // namespace

SysError TFile::Sum(Sha256Digest& out) const {
  HandleInfo info;
  const FileFacts facts = FactsOf(FImpl->handle.Get(), info);
  if (facts.state == TargetState::Invalid) return LastError();
  TSha256 sum;
  const DWORD error = ReadPieces(FImpl->handle.Get(), facts.size, [&](const unsigned char* data, DWORD size) {
    sum.Add(data, size);
    return DWORD(ERROR_SUCCESS);
  });
  if (error == ERROR_SUCCESS) out = sum.Finish();
  return error;
}

// Through the handle that was checked, never again by name; flushed, since
// it may be the only copy of the old file once the target is swapped.
FileId TFile::CopyAs(const TFolder& folder, const std::string& name) const {
  HandleInfo info;
  const FileFacts from = FactsOf(FImpl->handle.Get(), info);
  nt::OpenRequest request;
  request.access = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES;
  request.disposition = nt::kCreateNew;
  request.options = nt::kNonDirectory;
  request.attributes = info.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  DWORD error = 0;
  const std::string path = folder.Path() + name;
  const ScopedFileHandle copy = folder.Backend()->Open(name, request, error);
  if (!copy) throw EFCreateError(path, error);
  error = ReadPieces(FImpl->handle.Get(), from.size,
                     [&](const unsigned char* data, DWORD size) { return WriteBytes(copy.Get(), data, size, nullptr); });
  uint64_t number = 0;
  if (error == ERROR_SUCCESS && !FlushFileBuffers(copy.Get())) error = LastError();
  if (error == ERROR_SUCCESS && ReadFileNumber(copy.Get(), number)) return FileIdOf(number);
  if (error == ERROR_SUCCESS) error = LastError();
  nt::MarkForDeletion(copy.Get());
  throw EWriteError(path, error);
}

// -------------------------------------------------------------------- views

struct TFileView::Impl {
  ScopedKernelHandle mapping;
  ScopedMappedView view;
  uint64_t size = 0;
};

TFileView::TFileView() = default;
TFileView::~TFileView() = default;
TFileView::TFileView(TFileView&&) noexcept = default;
TFileView& TFileView::operator=(TFileView&&) noexcept = default;
TFileView::TFileView(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}
const unsigned char* TFileView::Data() const {
  return FImpl ? static_cast<const unsigned char*>(FImpl->view.Get()) : nullptr;
}
uint64_t TFileView::Size() const { return FImpl ? FImpl->size : 0; }

SysError TFile::MapReadOnly(TFileView& out) const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(FImpl->handle.Get(), &size)) return LastError();
  auto impl = std::make_unique<TFileView::Impl>();
  impl->size = static_cast<uint64_t>(size.QuadPart);
  // A mapping of nothing is refused; an empty file needs none.
  if (impl->size > 0) {
    if (impl->size > SIZE_MAX) return ERROR_NOT_ENOUGH_MEMORY;
    impl->mapping.Reset(CreateFileMappingW(FImpl->handle.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!impl->mapping) return LastError();
    impl->view.Reset(MapViewOfFile(impl->mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    if (!impl->view) return LastError();
  }
  out = TFileView(std::move(impl));
  return kNoError;
}

uint32_t FreshToken() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now.dwLowDateTime ^ (now.dwHighDateTime << 7) ^ (GetCurrentProcessId() << 16) ^ GetTickCount();
}
