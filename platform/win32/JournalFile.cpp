// The journal, held by one handle from its making (or its reading by a later
// run) to its removal, so that the file read is the file written and the
// one removed: others may read it, but nobody may write, rename, link or
// remove it while a run holds it.
#include <vector>

#include "platform/Exceptions.h"
#include "platform/win32/FileHandles.h"
#include "platform/win32/Security.h"

using namespace fileops;

struct TJournalFile::Impl {
  ScopedFileHandle handle;
  std::string path;
  uint64_t size = 0;  // where the next block goes
};

TJournalFile::TJournalFile() = default;
TJournalFile::~TJournalFile() = default;
TJournalFile::TJournalFile(TJournalFile&&) noexcept = default;
TJournalFile& TJournalFile::operator=(TJournalFile&&) noexcept = default;
TJournalFile::TJournalFile(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}

namespace {

// Writing, to append and to empty it; deleting; reading it and its rights.
constexpr ACCESS_MASK kJournalAccess =
    FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | DELETE | READ_CONTROL;

// Every byte at the given place, through the handle, flushed.
DWORD WriteAt(HANDLE file, uint64_t at, const std::string& bytes) {
  LARGE_INTEGER where;
  where.QuadPart = static_cast<LONGLONG>(at);
  if (!SetFilePointerEx(file, where, nullptr, FILE_BEGIN)) return LastError();
  DWORD error = WriteBytes(file, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr);
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file)) error = LastError();
  return error;
}

}  // namespace

void TFolder::CreateJournal(const std::string& name, const std::string& bytes, TJournalFile& out) const {
  const std::vector<BYTE> security = OwnDescriptor();
  nt::OpenRequest request;
  request.access = kJournalAccess;
  request.share = FILE_SHARE_READ;
  request.disposition = nt::kCreateNew;
  request.options = nt::kNonDirectory;
  request.security = security.empty() ? nullptr : const_cast<BYTE*>(security.data());
  DWORD error = 0;
  auto impl = std::make_unique<TJournalFile::Impl>();
  impl->path = FImpl->PathOf(name);
  impl->handle = FImpl->Open(name, request, error);
  if (!impl->handle) throw EFCreateError(impl->path, error);
  error = WriteAt(impl->handle.Get(), 0, bytes);
  if (error != ERROR_SUCCESS) {
    nt::MarkForDeletion(impl->handle.Get());  // nothing left behind
    throw EWriteError(impl->path, error);
  }
  impl->size = bytes.size();
  out = TJournalFile(std::move(impl));
}

SmallFile TFolder::OpenJournal(const std::string& name, size_t limit, TJournalFile& out, std::string& bytes) const {
  nt::OpenRequest request;
  request.access = kJournalAccess;
  request.share = FILE_SHARE_READ;
  request.options = nt::kNonDirectory;
  DWORD error = 0;
  ScopedFileHandle file = FImpl->Open(name, request, error);
  if (!file) return error == ERROR_FILE_NOT_FOUND ? SmallFile::Missing : SmallFile::Unreadable;
  HandleInfo info;
  const FileFacts f = FactsOf(file.Get(), info);
  if (IsLink(file.Get()) || (f.state != TargetState::File && f.state != TargetState::ReadOnlyFile) || f.size > limit)
    return SmallFile::Unreadable;
  std::string content(static_cast<size_t>(f.size), '\0');
  DWORD read = 0;
  if (!content.empty() && (!ReadFile(file.Get(), &content[0], static_cast<DWORD>(content.size()), &read, nullptr) ||
                           read != content.size()))
    return SmallFile::Unreadable;
  auto impl = std::make_unique<TJournalFile::Impl>();
  impl->handle = std::move(file);
  impl->path = FImpl->PathOf(name);
  impl->size = content.size();
  out = TJournalFile(std::move(impl));
  bytes = std::move(content);
  return SmallFile::Read;
}

void TJournalFile::Append(const std::string& bytes) {
  const DWORD error = WriteAt(FImpl->handle.Get(), FImpl->size, bytes);
  if (error != ERROR_SUCCESS) throw EWriteError(FImpl->path, error);
  FImpl->size += bytes.size();
}

SysError TJournalFile::ReadGuard(Guard& out) const { return fileops::ReadGuard(FImpl->handle.Get(), out); }

void TJournalFile::Remove() {
  const HANDLE h = FImpl->handle.Get();
  FILE_END_OF_FILE_INFO end{};
  DWORD error = ERROR_SUCCESS;
  if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) || !FlushFileBuffers(h)) error = LastError();
  if (error == ERROR_SUCCESS) error = nt::MarkForDeletion(h);
  if (error != ERROR_SUCCESS) throw EWriteError(FImpl->path, error);
  FImpl.reset();  // gone as the handle closes
}
