#include "platform/win32/FileInfo.h"

#include "platform/win32/NtFile.h"

namespace {

// The file's number is the one thing the documented calls give only with the
// volume's serial; the native call gives it alone.
constexpr ULONG kFileInternalInformation = 6;

}  // namespace

bool ReadFileNumber(HANDLE file, uint64_t& number) {
  LARGE_INTEGER index{};
  const DWORD error = nt::QueryInformation(file, &index, sizeof index, kFileInternalInformation);
  if (error != ERROR_SUCCESS) return SetLastError(error), false;
  number = static_cast<uint64_t>(index.QuadPart);
  return true;
}

bool ReadHandleInfo(HANDLE file, HandleInfo& info) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
      !ReadFileNumber(file, info.number))
    return false;
  info.attributes = basic.FileAttributes;
  info.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  return true;
}
