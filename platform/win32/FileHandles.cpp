#include "platform/win32/FileHandles.h"

#include <algorithm>

#include "platform/Crc32.h"

namespace fileops {

DWORD LastError() {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
}

namespace {

TargetState StateOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return TargetState::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return TargetState::Folder;
  return attributes & FILE_ATTRIBUTE_READONLY ? TargetState::ReadOnlyFile : TargetState::File;
}

}  // namespace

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

// A write that straddles a full disk can come back short without failing:
// loop until every byte is down; one that writes nothing and says nothing is
// a failure all the same.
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

bool WideName(const std::string& name, WideText& wide) {
  if (name.empty()) return false;
  wide = Widen932(name);
  return !wide.empty();
}

}  // namespace fileops

std::string NameKey(const std::string& name) {
  WideText wide = Widen932(name);
  // The invariant upper case is how the file systems compare names.
  if (!wide.empty())
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()), wide.data(),
                 static_cast<int>(wide.size()));
  return std::string(reinterpret_cast<const char*>(wide.c_str()), wide.size() * sizeof(wchar_t));
}

uint32_t FreshToken() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now.dwLowDateTime ^ (now.dwHighDateTime << 7) ^ (GetCurrentProcessId() << 16) ^ GetTickCount();
}
