/*
 * Reaches the native file calls of ntdll by name at first use and wraps them so they answer with
 * Win32 error codes. Each wrapper keeps its function pointer in a function-local static, answers
 * ERROR_CALL_NOT_IMPLEMENTED when the lookup found nothing, and turns the returned status into an
 * error through ErrorOf. Open builds the counted name and object attributes that place a name
 * relative to a folder handle. Rename and Link share one variable-length information block.
 * ListChunk fills a buffer with directory entries; ListedAttributes asks it through a fresh handle
 * so that its name pattern applies.
 */
#include "platform/win32/NtFile.h"

#include <cstring>
#include <vector>

namespace nt {
namespace {

// Receives the completion status and byte count of each native call; the wrappers here read only
// the status the call returns.
struct IoStatus {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};

// The native counted string: both lengths are in bytes, not characters, and the text needs no
// terminator.
struct CountedText {
  USHORT length;
  USHORT maximumLength;
  PWSTR buffer;
};

// Names what a native open reaches: objectName relative to rootDirectory, and the security
// descriptor that a new file receives.
struct ObjectAttributes {
  ULONG length;
  HANDLE rootDirectory;
  CountedText* objectName;
  ULONG attributes;
  PVOID securityDescriptor;
  PVOID securityQualityOfService;
};

// FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION share this shape.
struct RenameInformation {
  BOOLEAN replaceIfExists;
  HANDLE rootDirectory;
  ULONG nameBytes;
  // The name runs past the struct for nameBytes bytes; NameInformation sizes the buffer to hold
  // it.
  WCHAR name[1];
};

constexpr ULONG kCaseInsensitive = 0x40;  // OBJ_CASE_INSENSITIVE
constexpr ULONG kRenameInformation = 10, kLinkInformation = 11, kDispositionInformation = 13;
constexpr ULONG kDirectoryInformation = 1;
// Statuses that end a listing: ListChunk reports them as done, not as failure.
constexpr LONG kNoMoreFiles = static_cast<LONG>(0x80000006), kNoSuchFile = static_cast<LONG>(0xC000000F);

using CreateFile = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, ObjectAttributes*, IoStatus*, LARGE_INTEGER*, ULONG, ULONG,
                                 ULONG, ULONG, void*, ULONG);
using SetInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, ULONG);
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, ULONG);
using QueryDirectoryFile = LONG(WINAPI*)(HANDLE, HANDLE, void*, void*, IoStatus*, void*, ULONG, ULONG, BOOLEAN,
                                         CountedText*, BOOLEAN);
using StatusToError = ULONG(WINAPI*)(LONG);

// Null when ntdll is not loaded or lacks the export, so every caller checks the pointer before
// use.
template <class Function>
Function Native(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC found = ntdll ? GetProcAddress(ntdll, name) : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

// Success and informational statuses, all non-negative, count as success. A failure that converts
// to no error, or a missing converter, becomes ERROR_GEN_FAILURE, so a failed call never reads as
// success.
DWORD ErrorOf(LONG status) {
  static const auto toError = Native<StatusToError>("RtlNtStatusToDosError");
  if (status >= 0) return ERROR_SUCCESS;
  const DWORD error = toError ? toError(status) : ERROR_GEN_FAILURE;
  return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
}

// The length is given in characters and stored in bytes: 5 characters give 10.
CountedText Counted(const wchar_t* text, size_t length) {
  const auto bytes = static_cast<USHORT>(length * sizeof(wchar_t));
  return {bytes, bytes, const_cast<PWSTR>(text)};
}

DWORD SetInformation(HANDLE file, void* info, ULONG size, ULONG infoClass) {
  static const auto set = Native<SetInformationFile>("NtSetInformationFile");
  if (!set) return ERROR_CALL_NOT_IMPLEMENTED;
  IoStatus io{};
  return ErrorOf(set(file, &io, info, size, infoClass));
}

// The vector holds the struct plus the name's bytes: for a name of 8 characters that is
// sizeof(RenameInformation) + 16, with nameBytes 16. rootDirectory makes the name relative to dir.
DWORD NameInformation(HANDLE file, HANDLE dir, const WideText& name, bool replace, ULONG infoClass) {
  std::vector<unsigned char> bytes(sizeof(RenameInformation) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<RenameInformation*>(bytes.data());
  info->replaceIfExists = replace;
  info->rootDirectory = dir;
  info->nameBytes = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(info->name, name.c_str(), info->nameBytes);
  return SetInformation(file, info, static_cast<ULONG>(bytes.size()), infoClass);
}

}  // namespace

// SYNCHRONIZE together with kSynchronous makes the handle work with ordinary blocking reads and
// writes. The name is matched without case, as Win32 paths are. error is set on success as well,
// to ERROR_SUCCESS, and a handle is returned only for a non-negative status.
ScopedFileHandle Open(HANDLE dir, const WideText& name, const OpenRequest& request, DWORD& error) {
  static const auto create = Native<CreateFile>("NtCreateFile");
  if (!create) return error = ERROR_CALL_NOT_IMPLEMENTED, ScopedFileHandle();
  CountedText text = Counted(name.c_str(), name.size());
  ObjectAttributes attributes{sizeof attributes, dir, &text, kCaseInsensitive, request.security, nullptr};
  IoStatus io{};
  HANDLE h = nullptr;
  const LONG status = create(&h, request.access | SYNCHRONIZE, &attributes, &io, nullptr, request.attributes,
                             request.share, request.disposition, request.options | kSynchronous | kOpenLink, nullptr, 0);
  error = ErrorOf(status);
  return status < 0 ? ScopedFileHandle() : ScopedFileHandle(h);
}

DWORD Rename(HANDLE file, HANDLE dir, const WideText& name, bool replace) {
  return NameInformation(file, dir, name, replace, kRenameInformation);
}

DWORD Link(HANDLE file, HANDLE dir, const WideText& name) {
  return NameInformation(file, dir, name, false, kLinkInformation);
}

DWORD QueryInformation(HANDLE file, void* info, ULONG size, ULONG infoClass) {
  static const auto query = Native<QueryInformationFile>("NtQueryInformationFile");
  if (!query) return ERROR_CALL_NOT_IMPLEMENTED;
  IoStatus io{};
  return ErrorOf(query(file, &io, info, size, infoClass));
}

// The disposition block is a single TRUE boolean.
DWORD MarkForDeletion(HANDLE file) {
  BOOLEAN remove = TRUE;
  return SetInformation(file, &remove, sizeof remove, kDispositionInformation);
}

// restart begins again at the first entry. The system puts as many entries as fit into the buffer,
// not just one. Returns true with done set when nothing more, or nothing matching, is listed;
// otherwise it returns true only for a non-negative status.
bool ListChunk(HANDLE dir, bool restart, void* buffer, ULONG size, const wchar_t* mask, DWORD& error, bool& done) {
  static const auto query = Native<QueryDirectoryFile>("NtQueryDirectoryFile");
  if (!query) return error = ERROR_CALL_NOT_IMPLEMENTED, false;
  CountedText text = Counted(mask ? mask : L"", mask ? wcslen(mask) : 0);
  IoStatus io{};
  const LONG status = query(dir, nullptr, nullptr, nullptr, &io, buffer, size, kDirectoryInformation, FALSE,
                            mask ? &text : nullptr, restart);
  done = status == kNoMoreFiles || status == kNoSuchFile;
  if (done) return true;
  error = ErrorOf(status);
  return status >= 0;
}

// Opens dir again through an empty name and asks only for entries matching name, then reads the
// first one. The buffer fits one entry whose name is up to MAX_PATH characters, and alignas(8)
// suits its LARGE_INTEGER fields. Failure, or no match, gives INVALID_FILE_ATTRIBUTES.
DWORD ListedAttributes(HANDLE dir, const WideText& name) {
  // A listing's pattern is fixed by its first question, so a handle of its own.
  DWORD error = 0;
  OpenRequest request;
  request.access = FILE_LIST_DIRECTORY;
  request.share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  request.options = kDirectory;
  const ScopedFileHandle again = Open(dir, WideText(), request, error);
  if (!again) return INVALID_FILE_ATTRIBUTES;
  alignas(8) unsigned char buffer[sizeof(DirectoryEntry) + MAX_PATH * sizeof(wchar_t)];
  bool done = false;
  if (!ListChunk(again.Get(), true, buffer, sizeof buffer, name.c_str(), error, done) || done)
    return INVALID_FILE_ATTRIBUTES;
  return reinterpret_cast<const DirectoryEntry*>(buffer)->attributes;
}

}  // namespace nt
