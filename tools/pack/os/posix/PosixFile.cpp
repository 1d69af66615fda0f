/*
 * Implements File and the path helpers on POSIX descriptors. Files are opened read-only or created
 * exclusively, and are read and written at explicit offsets with pread and pwrite. Every failure
 * becomes an IoError carrying strerror's text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/pack/os/Platform.h"

namespace pack {
namespace {

[[noreturn]] void Fail(const std::string& path, const char* what, int error) {
  throw IoError(path, std::string(what) + ": " + std::strerror(error));
}

int Fd(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

void File::Release() noexcept {
  if (FHandle != kNoHandle) ::close(Fd(FHandle));
  FHandle = kNoHandle;
}

File File::OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(path, "cannot open", errno);
  struct stat st;
  // A descriptor that is not a regular file, such as a folder or a device, is closed before the
  // refusal, so it does not stay open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw IoError(path, "not a regular file");
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return File(fd, path);
}

bool File::CreateNew(const std::string& path, File& out) {
  // O_EXCL makes the open fail rather than reuse a file that already exists; mode 0777 is reduced
  // by the process umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777);
  if (fd < 0) {
    // A taken name returns false instead of throwing, as CreateNew promises.
    if (errno == EEXIST) return false;
    Fail(path, "cannot create", errno);
  }
  out = File(fd, path);
  return true;
}

uint64_t File::Size() const {
  struct stat st;
  if (::fstat(Fd(FHandle), &st) != 0) Fail(FPath, "cannot read its size", errno);
  return static_cast<uint64_t>(st.st_size);
}

size_t File::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(Fd(FHandle), static_cast<char*>(buffer) + done, size - done,
                              static_cast<off_t>(offset + done));
    // The interrupt handlers are installed without SA_RESTART, so a signal can cut a read short;
    // the read is then simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(FPath, "read error", errno);
    // Zero bytes means end of file, so a short count is returned.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void File::WriteAt(uint64_t offset, const void* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(Fd(FHandle), static_cast<const char*>(data) + done, size - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(FPath, "write error", errno);
    done += static_cast<size_t>(n);
  }
}

void File::Close() {
  const int fd = Fd(FHandle);
  // The handle is cleared before close, so Release will not close the descriptor a second time
  // even when close fails.
  FHandle = kNoHandle;
  if (::close(fd) != 0) Fail(FPath, "cannot finish writing", errno);
}

void RenameReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) Fail(to, "cannot write", errno);
}

void RemoveQuietly(const std::string& path) noexcept { ::unlink(path.c_str()); }

std::string FileNameKey(const std::string& utf8RelativePath) { return utf8RelativePath; }

}  // namespace pack
