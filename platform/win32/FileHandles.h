// What the file operations share: the handles behind TFolder and TFile, and
// the few helpers every one of them needs. Private to platform/win32.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/FileOps.h"
#include "platform/win32/FileInfo.h"
#include "platform/win32/Handles.h"
#include "platform/win32/NtFile.h"
#include "platform/win32/WideText932.h"

namespace fileops {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A folder held: others may read and write in it, but nobody can rename or
// remove it meanwhile.
constexpr DWORD kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr DWORD kWriteFault = 29;  // ERROR_WRITE_FAULT: a write that wrote nothing and said nothing

// Beneath the patch's folder, a file's number on the volume is its identity.
inline FileId FileIdOf(uint64_t number) { return {0, number}; }
// The system's code for the last failure, never success.
DWORD LastError();
FileFacts FactsOf(HANDLE h, HandleInfo& info);
bool IsLink(HANDLE h);
// Writes every byte, or answers what stopped it; sum, when given, goes on
// over what was written.
DWORD WriteBytes(HANDLE file, const unsigned char* data, size_t size, uint32_t* sum);
// A name code page 932 can express, as the system takes it.
bool WideName(const std::string& name, WideText& wide);

}  // namespace fileops

struct TFolder::Impl {
  ScopedFileHandle handle;
  std::string path;  // with a trailing "\"
  FileId identity;
  mutable ScopedFileHandle volume;  // the volume's own, once asked for

  std::string PathOf(const std::string& name) const { return path + name; }

  ScopedFileHandle Open(const std::string& name, const nt::OpenRequest& request, DWORD& error) const {
    WideText wide;
    if (!fileops::WideName(name, wide)) return error = ERROR_INVALID_NAME, ScopedFileHandle();
    return nt::Open(handle.Get(), wide, request, error);
  }
};

struct TFile::Impl {
  ScopedFileHandle handle;
  std::string path;
};
