/*
 * Finds where a stretch of the running executable's loaded image lies in its file on disk. The
 * first call makes a single ImageFile, which opens the executable by its module path. Locate turns
 * an address into an offset from the image base and walks the section table in the loaded headers.
 * It then converts that offset into the section's position in the file. It fails if the file could
 * not be opened or the bytes are not all within one section's file-backed part.
 */
#include "platform/win32/ImageFile.h"

#include <string>

#include "platform/win32/Handles.h"

namespace {

class ImageFile {
public:
  ImageFile() : FBase(reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr))) {
    std::wstring path(MAX_PATH, L'\0');
    // A result equal to the buffer size means the path was cut short, so the buffer doubles, for
    // example from 260 to 520, and the call is tried again.
    for (;;) {
      const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
      // On failure FFile stays invalid, and every later Locate returns false.
      if (length == 0) return;
      if (length < path.size()) {
        path.resize(length);
        break;
      }
      path.resize(path.size() * 2);
    }
    FFile.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  }

  bool Locate(const void* data, size_t size, HANDLE& file, uint64_t& offset) const {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!FFile || !FBase || bytes < FBase) return false;
    const uint64_t rva = static_cast<uint64_t>(bytes - FBase);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(FBase);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(FBase + dos->e_lfanew);
    // The section table follows the optional header, whatever its size.
    const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const unsigned char*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
      // Only what the file holds: the rest of a section is zeros of the loader's.
      const DWORD held = section->SizeOfRawData < section->Misc.VirtualSize ? section->SizeOfRawData
                                                                            : section->Misc.VirtualSize;
      // Example: a section at 0x1000 holding 0x800 bytes contains rva 0x1200 with size 0x100. That
      // lies at file offset PointerToRawData + 0x200.
      if (rva < section->VirtualAddress || rva + size > uint64_t{section->VirtualAddress} + held) continue;
      file = FFile.Get();
      offset = uint64_t{section->PointerToRawData} + (rva - section->VirtualAddress);
      return true;
    }
    return false;
  }

private:
  const unsigned char* FBase;
  ScopedFileHandle FFile;
};

}  // namespace

bool LocateInImageFile(const void* data, size_t size, HANDLE& file, uint64_t& offset) {
  static const ImageFile image;
  return image.Locate(data, size, file, offset);
}
