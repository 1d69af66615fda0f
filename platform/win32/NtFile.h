// The few native calls the file operations need where the documented ones
// take a path: a name opened relative to a folder's handle, and a file
// renamed, linked or removed through its own handle. With them nothing is
// reached by a path that someone could change between two calls.
//
// ntdll is in every process, so they are looked up rather than imported.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/win32/Handles.h"
#include "platform/win32/WideText932.h"

namespace nt {

// CreateOptions of NtCreateFile.
constexpr ULONG kDirectory = 0x00000001;
constexpr ULONG kNonDirectory = 0x00000040;
constexpr ULONG kSynchronous = 0x00000020;    // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kOpenLink = 0x00200000;       // FILE_OPEN_REPARSE_POINT: never through a link at the name
constexpr ULONG kDeleteOnClose = 0x00001000;  // FILE_DELETE_ON_CLOSE
// CreateDisposition.
constexpr ULONG kOpenExisting = 1;  // FILE_OPEN
constexpr ULONG kCreateNew = 2;     // FILE_CREATE

struct OpenRequest {
  ACCESS_MASK access = 0;
  ULONG share = 0;
  ULONG disposition = kOpenExisting;
  ULONG options = 0;  // kSynchronous and kOpenLink are always added
  ULONG attributes = 0;
  PSECURITY_DESCRIPTOR security = nullptr;
};

// One name directly in the folder dir ("" opens dir itself again). error
// receives the Win32 code on failure.
ScopedFileHandle Open(HANDLE dir, const WideText& name, const OpenRequest& request, DWORD& error);

// Renames (or, link, gives a second name to) the file to name in the folder
// dir, replacing a file there when replace.
DWORD Rename(HANDLE file, HANDLE dir, const WideText& name, bool replace);
DWORD Link(HANDLE file, HANDLE dir, const WideText& name);
// Marks the file, or the empty folder, to go when its last handle closes.
DWORD MarkForDeletion(HANDLE file);
// NtQueryInformationFile of one class into info.
DWORD QueryInformation(HANDLE file, void* info, ULONG size, ULONG infoClass);

// Every entry of the folder: its name and attributes, through the handle
// (whose listing starts over). false, with the error, when it cannot be read.
template <class Visit>
bool List(HANDLE dir, Visit visit, DWORD& error);
bool ListChunk(HANDLE dir, bool restart, void* buffer, ULONG size, const wchar_t* mask, DWORD& error, bool& done);

// The attributes the folder dir lists for one name in it: under Wine, a
// handle opened on a symbolic link shows its target, and only the listing
// tells it is a link. INVALID_FILE_ATTRIBUTES when it is not listed.
DWORD ListedAttributes(HANDLE dir, const WideText& name);

// What a folder's listing says of each entry.
struct DirectoryEntry {
  ULONG next;
  ULONG index;
  LARGE_INTEGER created, accessed, written, changed, size, allocated;
  ULONG attributes;
  ULONG nameBytes;
  WCHAR name[1];
};

template <class Visit>
bool List(HANDLE dir, Visit visit, DWORD& error) {
  std::vector<uint64_t> space((64u << 10) / sizeof(uint64_t));  // aligned as the entries need
  void* buffer = space.data();
  bool restart = true, done = false;
  while (ListChunk(dir, restart, buffer, static_cast<ULONG>(space.size() * sizeof(uint64_t)), nullptr, error, done)) {
    if (done) return true;
    restart = false;
    for (const unsigned char* at = static_cast<const unsigned char*>(buffer);;) {
      const auto* e = reinterpret_cast<const DirectoryEntry*>(at);
      visit(e->name, e->nameBytes / sizeof(WCHAR), e->attributes);
      if (e->next == 0) break;
      at += e->next;
    }
  }
  return false;
}

}  // namespace nt
