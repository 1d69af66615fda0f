#include "platform/FileOps.h"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/Forms.h"
#include "platform/win32/FileInfo.h"
#include "platform/win32/FlushBatch.h"
#include "platform/win32/Handles.h"
#include "platform/win32/ImageFile.h"
#include "platform/win32/WideText932.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Never through a link at the end of the path; folders open too.
constexpr DWORD kNoFollow = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

ScopedFileHandle OpenNoFollow(const WideText& path, DWORD access) {
  return ScopedFileHandle(CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, kNoFollow, nullptr));
}

// Beneath the patch's folder, a file's number on the volume is its identity.
FileId FileIdOf(uint64_t number) { return {0, number}; }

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

// In pieces, so the window can show the progress of a large payload. Pieces
// of a few MiB taken straight from the loaded image wrote ten times slower
// under Wine than these.
constexpr size_t kPiece = 256u << 10;

// counted: the bytes are payload, whose progress the window shows. sum, when
// given, is carried on over every byte written: each piece is summed right
// after the write read it, while it is still in the cache.
bool WriteFromMemory(HANDLE file, const unsigned char* data, size_t size, bool counted, uint32_t* sum) {
  // A write that straddles a full disk can come back short without failing:
  // loop until every byte is down.
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(size > kPiece ? kPiece : size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    if (sum) *sum = Crc32(*sum, data, written);
    data += written;
    size -= written;
    if (counted) AddProgress(written);
  }
  return true;
}

// Bytes of the loaded program, read from its file a piece at a time into one
// buffer for every file: a fresh buffer for each cost as many page faults as
// reading saved. Files are written one at a time (the buffer's lock).
bool WriteFromImage(HANDLE file, HANDLE image, uint64_t offset, size_t size, bool counted, uint32_t* sum) {
  static SRWLOCK lock = SRWLOCK_INIT;
  static std::vector<unsigned char> piece;
  const LockScope locked(lock);
  piece.resize(kPiece);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(image, piece.data(), static_cast<DWORD>(std::min(size, piece.size())), &read, &at)) return false;
    if (read == 0) return SetLastError(ERROR_HANDLE_EOF), false;
    if (!WriteFromMemory(file, piece.data(), read, counted, sum)) return false;
    offset += read;
    size -= read;
  }
  return true;
}

// A payload smaller than a piece is written from the mapping: one fault brings
// in the pages of many such payloads. So is one whose sum is not known: the
// program's file is opened by name, and a file renamed while it runs could
// have another in its place by then; only the sum proves the bytes read.
bool WriteAll(HANDLE file, const unsigned char* data, size_t size, bool counted, uint32_t* sum = nullptr) {
  HANDLE image;
  uint64_t offset;
  if (sum && size >= kPiece && LocateInImageFile(data, size, image, offset))
    return WriteFromImage(file, image, offset, size, counted, sum);
  return WriteFromMemory(file, data, size, counted, sum);
}

bool WriteAllDurably(HANDLE file, const unsigned char* data, size_t size, bool counted) {
  return WriteAll(file, data, size, counted) && FlushFileBuffers(file) != 0;
}

// ERROR_SUCCESS, or what stopped the bytes from reaching the file as
// expected.
DWORD WriteExpected(HANDLE file, const unsigned char* data, size_t size, const ExpectedContent& expected) {
  uint32_t sum = 0;
  if (!WriteAll(file, data, size, true, expected.known ? &sum : nullptr)) return GetLastError();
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

// Volumes that keep no second name for a file answer a hard link so.
bool NoHardLinksHere(DWORD error) { return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED; }

}  // namespace

FileFacts InspectFile(const std::string& path, FileTraits* traits) {
  const WideText wide = Widen932(path);
  // With DELETE access: refused while another program holds the file without
  // letting it be deleted, which is what would make a rename over it fail.
  // Sharing everything, this look takes nothing from such a program.
  ScopedFileHandle h = OpenNoFollow(wide, DELETE | FILE_READ_ATTRIBUTES | (traits ? READ_CONTROL : 0));
  FileFacts f;
  if (h) {
    HandleInfo info;
    f = FactsOf(h.Get(), info);
    if (traits && f.state == TargetState::File && !ReadTraits(h.Get(), info.attributes, *traits))
      f.state = TargetState::Invalid;
    return f;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return f;
  // Attributes alone can be read whoever holds the file.
  h = OpenNoFollow(wide, FILE_READ_ATTRIBUTES);
  if (!h) return f.state = TargetState::Invalid, f;
  HandleInfo info;
  f = FactsOf(h.Get(), info);
  if (error == ERROR_SHARING_VIOLATION && f.state == TargetState::File) f.state = TargetState::Locked;
  if (f.state == TargetState::File) f.state = TargetState::Invalid;  // no right to replace it
  return f;
}

std::string NameKey(const std::string& name) {
  WideText wide = Widen932(name);
  // The invariant upper case is how the file systems compare names.
  if (!wide.empty())
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()), wide.data(),
                 static_cast<int>(wide.size()));
  return std::string(reinterpret_cast<const char*>(wide.c_str()), wide.size() * sizeof(wchar_t));
}

bool ListFolder(const std::string& folder, std::vector<std::string>& keys) {
  WIN32_FIND_DATAW found;
  const ScopedFindHandle search(FindFirstFileW(Widen932(folder + "*").c_str(), &found));
  if (!search) return false;
  keys.clear();
  do {
    // A name code page 932 cannot express is no entry's name.
    std::string name;
    if (Narrow932(found.cFileName, name)) keys.push_back(NameKey(name));
  } while (FindNextFileW(search.Get(), &found));
  return GetLastError() == ERROR_NO_MORE_FILES;
}

bool FolderIdentity(const std::string& path, FileId& id) {
  const ScopedFileHandle h = OpenNoFollow(Widen932(path.empty() ? "." : path), FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info;
  if (!h || !GetFileInformationByHandle(h.Get(), &info)) return false;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != FILE_ATTRIBUTE_DIRECTORY)
    return false;
  id = {info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  return true;
}

FileId WriteNewFile(const std::string& path, const unsigned char* data, size_t size, ExpectedContent expected,
                    TFlushBatch* flushes, const FileTraits* like) {
  const WideText wide = Widen932(path);
  const bool rights = like && !like->rights.empty();
  // Only read by the system, though not declared so.
  SECURITY_ATTRIBUTES security{sizeof security, rights ? const_cast<char*>(like->rights.data()) : nullptr, FALSE};
  const DWORD attributes = like && like->attributes ? like->attributes : FILE_ATTRIBUTE_NORMAL;
  ScopedFileHandle file(
      CreateFileW(wide.c_str(), GENERIC_WRITE, 0, rights ? &security : nullptr, CREATE_NEW, attributes, nullptr));
  if (!file) throw EFCreateError(path, GetLastError());
  DWORD error = WriteExpected(file.Get(), data, size, expected);
  uint64_t number = 0;
  if (error == ERROR_SUCCESS) {
    if (ReadFileNumber(file.Get(), number)) {
      if (flushes) flushes->Backend().Add(std::move(file), path);
      return FileIdOf(number);
    }
    error = GetLastError();
  }
  file.Reset();
  DeleteFileW(wide.c_str());
  throw EWriteError(path, error);
}

bool FlushVolumeOf(const std::string& folder) {
  wchar_t full[MAX_PATH], mountPoint[MAX_PATH], volume[64];
  const WideText wide = Widen932(folder.empty() ? "." : folder);
  const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH || !GetVolumePathNameW(full, mountPoint, MAX_PATH) ||
      !GetVolumeNameForVolumeMountPointW(mountPoint, volume, 64))
    return false;
  // "\\?\Volume{...}\" names the root folder; without its "\" the volume.
  const size_t end = wcslen(volume);
  if (end > 0 && volume[end - 1] == L'\\') volume[end - 1] = L'\0';
  const ScopedFileHandle handle(
      CreateFileW(volume, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  return handle && FlushFileBuffers(handle.Get()) != 0;
}

void CreateFolder(const std::string& path) {
  if (!CreateDirectoryW(Widen932(path).c_str(), nullptr)) throw EFCreateError(path, GetLastError());
}

bool RemoveEmptyFolder(const std::string& path) {
  const WideText wide = Widen932(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != FILE_ATTRIBUTE_DIRECTORY)
    return false;
  return RemoveDirectoryW(wide.c_str()) != 0;
}

FileId KeepCopy(const std::string& existing, const std::string& copy) {
  const WideText from = Widen932(existing), to = Widen932(copy);
  if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return FileId();
  if (!NoHardLinksHere(GetLastError()) || !CopyFileW(from.c_str(), to.c_str(), TRUE)) throw EFCreateError(copy, GetLastError());
  const ScopedFileHandle h = OpenNoFollow(to, FILE_READ_ATTRIBUTES);
  uint64_t number = 0;
  if (!h || !ReadFileNumber(h.Get(), number)) throw EFCreateError(copy, GetLastError());
  return FileIdOf(number);
}

bool RenameFile(const std::string& from, const std::string& to) {
  return MoveFileExW(Widen932(from).c_str(), Widen932(to).c_str(), 0) != 0;
}

bool ReplaceWith(const std::string& from, const std::string& to) {
  return MoveFileExW(Widen932(from).c_str(), Widen932(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool DeleteFileAt(const std::string& path) { return DeleteFileW(Widen932(path).c_str()) != 0; }

namespace {

// create: a new file, removed again when it cannot be written; otherwise an
// append to an existing one, flushed to disk with all it held before.
void WriteSmallFile(const std::string& path, const std::string& bytes, bool create) {
  const WideText wide = Widen932(path);
  ScopedFileHandle file(CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    create ? CREATE_NEW : OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) throw EFCreateError(path, GetLastError());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (create ? WriteAll(file.Get(), data, bytes.size(), false) : WriteAllDurably(file.Get(), data, bytes.size(), false)) return;
  const DWORD error = GetLastError();
  file.Reset();
  if (create) DeleteFileW(wide.c_str());
  throw EWriteError(path, error);
}

}  // namespace

void CreateSmallFile(const std::string& path, const std::string& bytes) { WriteSmallFile(path, bytes, true); }

void AppendDurably(const std::string& path, const std::string& bytes) { WriteSmallFile(path, bytes, false); }

SmallFile ReadSmallFile(const std::string& path, size_t limit, std::string& bytes) {
  const ScopedFileHandle file(CreateFileW(Widen932(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, kNoFollow, nullptr));
  if (!file) return GetLastError() == ERROR_FILE_NOT_FOUND ? SmallFile::Missing : SmallFile::Unreadable;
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

uint32_t FreshToken() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now.dwLowDateTime ^ (now.dwHighDateTime << 7) ^ (GetCurrentProcessId() << 16) ^ GetTickCount();
}
