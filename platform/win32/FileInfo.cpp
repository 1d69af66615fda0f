#include "platform/win32/FileInfo.h"

namespace {

// The file's number is the one thing the documented calls give only with the
// volume's serial; the native call gives it alone. ntdll is in every process,
// so it is looked up rather than imported.
struct IoStatus {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};
constexpr ULONG kFileInternalInformation = 6;
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, ULONG);
using StatusToError = ULONG(WINAPI*)(LONG);

template <class Function>
Function Native(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC found = ntdll ? GetProcAddress(ntdll, name) : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

}  // namespace

bool ReadFileNumber(HANDLE file, uint64_t& number) {
  static const auto query = Native<QueryInformationFile>("NtQueryInformationFile");
  static const auto toError = Native<StatusToError>("RtlNtStatusToDosError");
  if (!query || !toError) return SetLastError(ERROR_CALL_NOT_IMPLEMENTED), false;
  IoStatus io{};
  LARGE_INTEGER index{};
  const LONG status = query(file, &io, &index, sizeof index, kFileInternalInformation);
  if (status < 0) return SetLastError(toError(status)), false;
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
