// Files opened by handle in a folder held, changed only through that handle,
// and their bytes mapped to be read.
#include <vector>

#include "platform/Exceptions.h"
#include "platform/win32/FileHandles.h"
#include "platform/win32/Security.h"

using namespace fileops;

TFile::TFile() = default;
TFile::~TFile() = default;
TFile::TFile(TFile&&) noexcept = default;
TFile& TFile::operator=(TFile&&) noexcept = default;
TFile::TFile(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}

namespace {

// A file directly in the folder, never through a link.
SysError OpenFileAs(const TFolder::Impl& folder, const std::string& name, const nt::OpenRequest& request, TFile& out) {
  DWORD error = 0;
  ScopedFileHandle h = folder.Open(name, request, error);
  if (!h) return error;
  // A handle that opened a link is refused with errorReparsePoint and closed by h's destructor,
  // and out keeps its old value.
  if (IsLink(h.Get())) return errorReparsePoint;
  out = TFile(std::make_unique<TFile::Impl>(TFile::Impl{std::move(h), folder.PathOf(name)}));
  return kNoError;
}

}  // namespace

SysError TFolder::OpenFile(const std::string& name, TFile& out) const {
  nt::OpenRequest request;
  // DELETE access lets this same handle later rename the file or mark it for deletion, with no
  // second open by name.
  request.access = DELETE | FILE_READ_ATTRIBUTES | FILE_READ_DATA;
  request.share = kShareAll;
  request.options = nt::kNonDirectory;
  return OpenFileAs(*FImpl, name, request, out);
}

SysError TFolder::OpenToRead(const std::string& name, TFile& out) const {
  nt::OpenRequest request;
  // Sharing leaves out write access, so no one can open the file for writing while this handle is
  // open. An open writer makes this open fail.
  request.access = FILE_GENERIC_READ;
  request.share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  request.options = nt::kNonDirectory;
  return OpenFileAs(*FImpl, name, request, out);
}

FileFacts TFile::Facts() const {
  HandleInfo info;
  return FactsOf(FImpl->handle.Get(), info);
}

SysError TFile::ReadGuard(Guard& out) const { return fileops::ReadGuard(FImpl->handle.Get(), out); }

SysError TFile::MoveTo(const TFolder& folder, const std::string& name, bool replace) {
  WideText wide;
  // A name WideName refuses becomes ERROR_INVALID_NAME before any system call is made.
  if (!WideName(name, wide)) return ERROR_INVALID_NAME;
  // Works from the open handle into the folder's handle, so a file later put under the old name is
  // not the one moved.
  return nt::Rename(FImpl->handle.Get(), folder.Backend()->handle.Get(), wide, replace);
}

SysError TFile::LinkAs(const TFolder& folder, const std::string& name) {
  WideText wide;
  if (!WideName(name, wide)) return ERROR_INVALID_NAME;
  return nt::Link(FImpl->handle.Get(), folder.Backend()->handle.Get(), wide);
}

SysError TFile::Delete() { return nt::MarkForDeletion(FImpl->handle.Get()); }

namespace {

// Reads the file through the handle from its start, a piece at a time, at
// positions of our own: the handle's own position is nobody's to rely on.
template <class Take>
DWORD ReadPieces(HANDLE file, uint64_t size, Take take) {
  // A 256 KiB buffer: 256u << 10 = 262144 bytes.
  std::vector<unsigned char> piece(256u << 10);
  // Stops at the size the caller passed. Bytes appended later are not read, and a file that has
  // shrunk ends with ERROR_HANDLE_EOF when a read returns nothing.
  for (uint64_t at = 0; at < size;) {
    // The offset travels in OVERLAPPED, split into two 32-bit halves: at = 0x100000000 gives
    // Offset 0 and OffsetHigh 1.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD read = 0;
    if (!ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &read, &where)) return LastError();
    if (read == 0) return ERROR_HANDLE_EOF;
    // A nonzero result from take stops the reading and is returned unchanged.
    if (const DWORD error = take(piece.data(), read)) return error;
    at += read;
  }
  return ERROR_SUCCESS;
}

}  // namespace

SysError TFile::Sum(Sha256Digest& out) const {
  HandleInfo info;
  const FileFacts facts = FactsOf(FImpl->handle.Get(), info);
  if (facts.state == TargetState::Invalid) return LastError();
  TSha256 sum;
  const DWORD error = ReadPieces(FImpl->handle.Get(), facts.size, [&](const unsigned char* data, DWORD size) {
    sum.Add(data, size);
    return DWORD(ERROR_SUCCESS);
  });
  // out is set only when every byte up to the size was read and summed.
  if (error == ERROR_SUCCESS) out = sum.Finish();
  return error;
}

// Through the handle that was checked, never again by name; flushed, since
// it may be the only copy of the old file once the target is swapped.
FileId TFile::CopyAs(const TFolder& folder, const std::string& name) const {
  HandleInfo info;
  const FileFacts from = FactsOf(FImpl->handle.Get(), info);
  nt::OpenRequest request;
  request.access = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES;
  request.disposition = nt::kCreateNew;
  request.options = nt::kNonDirectory;
  // Only the hidden, system and archive attributes carry over to the copy.
  request.attributes = info.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  DWORD error = 0;
  const std::string path = folder.Path() + name;
  // kCreateNew makes the open fail if the name already exists, so the copy is never written over
  // an existing file.
  const ScopedFileHandle copy = folder.Backend()->Open(name, request, error);
  if (!copy) throw EFCreateError(path, error);
  error = ReadPieces(FImpl->handle.Get(), from.size,
                     [&](const unsigned char* data, DWORD size) { return WriteBytes(copy.Get(), data, size, nullptr); });
  uint64_t number = 0;
  if (error == ERROR_SUCCESS && !FlushFileBuffers(copy.Get())) error = LastError();
  if (error == ERROR_SUCCESS && ReadFileNumber(copy.Get(), number)) return FileIdOf(number);
  if (error == ERROR_SUCCESS) error = LastError();
  // On any failure after the copy was created, the copy is marked for deletion before EWriteError
  // is thrown with the first error met.
  nt::MarkForDeletion(copy.Get());
  throw EWriteError(path, error);
}

// -------------------------------------------------------------------- views

struct TFileView::Impl {
  ScopedKernelHandle mapping;
  ScopedMappedView view;
  uint64_t size = 0;
};

TFileView::TFileView() = default;
TFileView::~TFileView() = default;
TFileView::TFileView(TFileView&&) noexcept = default;
TFileView& TFileView::operator=(TFileView&&) noexcept = default;
TFileView::TFileView(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}
const unsigned char* TFileView::Data() const {
  // Null for a default or moved-from view, and for an empty file, whose view is never mapped.
  return FImpl ? static_cast<const unsigned char*>(FImpl->view.Get()) : nullptr;
}
uint64_t TFileView::Size() const { return FImpl ? FImpl->size : 0; }

SysError TFile::MapReadOnly(TFileView& out) const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(FImpl->handle.Get(), &size)) return LastError();
  auto impl = std::make_unique<TFileView::Impl>();
  impl->size = static_cast<uint64_t>(size.QuadPart);
  // A mapping of nothing is refused; an empty file needs none.
  if (impl->size > 0) {
    // A file larger than the address space can hold cannot be mapped as a single view.
    if (impl->size > SIZE_MAX) return ERROR_NOT_ENOUGH_MEMORY;
    impl->mapping.Reset(CreateFileMappingW(FImpl->handle.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!impl->mapping) return LastError();
    // A length of 0 maps to the end of the mapping, which is the whole file.
    impl->view.Reset(MapViewOfFile(impl->mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    if (!impl->view) return LastError();
  }
  out = TFileView(std::move(impl));
  return kNoError;
}
