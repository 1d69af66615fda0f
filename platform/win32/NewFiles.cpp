// New files made in a folder held, written whole before anyone may see them
// as finished: from pieces, or in place through a mapping.
#include <algorithm>
#include <vector>

#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/win32/FileHandles.h"
#include "platform/win32/FlushBatch.h"

using namespace fileops;

namespace {

DWORD WritePieces(HANDLE file, TPieceSource& pieces, const ExpectedContent& expected) {
  uint32_t sum = 0;
  const unsigned char* data;
  size_t size;
  while (pieces.Next(data, size))
    if (const DWORD error = WriteBytes(file, data, size, expected.known ? &sum : nullptr)) return error;
  return expected.known && sum != expected.crc ? ERROR_CRC : ERROR_SUCCESS;
}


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
