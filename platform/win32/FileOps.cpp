#include "platform/FileOps.h"

#include <windows.h>

#include "platform/Exceptions.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WideText932.h"

namespace {

// Opening with DELETE access and no sharing succeeds only while no other
// program holds the file open: that is what replacing it later needs.
bool HeldOpenElsewhere(const WideText& path) {
  ScopedFileHandle h(CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !h && GetLastError() == ERROR_SHARING_VIOLATION;
}

bool WriteAll(HANDLE file, const unsigned char* data, size_t size) {
  // In pieces, so the window keeps answering during a large payload; and a
  // write that straddles a full disk can come back short without failing:
  // loop until every byte is down. Pieces of a few MiB taken straight from
  // the loaded image wrote ten times slower under Wine than these.
  constexpr size_t kPiece = 256u << 10;
  while (size > 0) {
    KeepAnswering();
    const DWORD chunk = static_cast<DWORD>(size > kPiece ? kPiece : size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return FlushFileBuffers(file) != 0;
}

}  // namespace

TargetState QueryTarget(const std::string& path) {
  const WideText wide = Widen932(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return GetLastError() == ERROR_FILE_NOT_FOUND ? TargetState::Missing : TargetState::Invalid;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return TargetState::Folder;
  if (attributes & FILE_ATTRIBUTE_READONLY) return TargetState::ReadOnlyFile;
  return HeldOpenElsewhere(wide) ? TargetState::Locked : TargetState::File;
}

std::string WriteTempFile(const std::string& folder, const unsigned char* data, size_t size) {
  // Numbered on from the last name taken, so the files of one patch do not
  // each walk past all those made before them.
  static unsigned next = GetTickCount();
  for (;; ++next) {
    const std::string path = folder + "~pelkor" + IntToStr(next % 1000000u) + ".tmp";
    const WideText wide = Widen932(path);
    ScopedFileHandle file(
        CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS) continue;
      throw EFCreateError(path, error);
    }
    ++next;
    if (WriteAll(file.Get(), data, size)) return path;
    const DWORD error = GetLastError();
    file.Reset();
    DeleteFileW(wide.c_str());
    throw EWriteError(path, error);
  }
}

bool RenameFile(const std::string& from, const std::string& to) {
  return MoveFileExW(Widen932(from).c_str(), Widen932(to).c_str(), 0) != 0;
}

bool DeleteFileAt(const std::string& path) { return DeleteFileW(Widen932(path).c_str()) != 0; }
