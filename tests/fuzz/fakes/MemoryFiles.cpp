// tools/pack/os/Platform.h's files over a map of paths to bytes, in place of
// posix/PosixFile.cpp. A handle names the path it was opened on.
#include "tests/fuzz/fakes/MemoryFiles.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "tools/pack/os/Platform.h"

namespace {

// Process-wide state. files maps each path to its content, and open maps each live handle to its
// path. next hands out handles from 3 upward and never reuses one.
struct Store {
  std::map<std::string, std::string> files;
  std::map<intptr_t, std::string> open;
  intptr_t next = 3;
};

Store& TheStore() {
  static Store store;
  return store;
}

// at() throws std::out_of_range when the handle is not open or its path was removed or renamed
// while it was open.
std::string& Content(intptr_t handle) { return TheStore().files.at(TheStore().open.at(handle)); }

}  // namespace

namespace fuzz {

void PutMemoryFile(const std::string& path, std::string bytes) { TheStore().files[path] = std::move(bytes); }

std::string TakeMemoryFile(const std::string& path) {
  auto it = TheStore().files.find(path);
  if (it == TheStore().files.end()) return std::string();
  std::string bytes = std::move(it->second);
  TheStore().files.erase(it);
  return bytes;
}

size_t MemoryFileCount() { return TheStore().files.size(); }
size_t OpenMemoryFiles() { return TheStore().open.size(); }

}  // namespace fuzz

namespace pack {

// Idempotent because FHandle becomes kNoHandle. The file's content stays in the store.
void File::Release() noexcept {
  if (FHandle != kNoHandle) TheStore().open.erase(FHandle);
  FHandle = kNoHandle;
}

// Each open gets a fresh handle, so two handles on one path share the same content.
File File::OpenForReading(const std::string& path) {
  if (!TheStore().files.count(path)) throw IoError(path, "cannot open: No such file or directory");
  const intptr_t handle = TheStore().next++;
  TheStore().open[handle] = path;
  return File(handle, path);
}

// Returns false and leaves out untouched when the path exists. Otherwise operator[] creates an
// empty file.
bool File::CreateNew(const std::string& path, File& out) {
  if (TheStore().files.count(path)) return false;
  TheStore().files[path];
  const intptr_t handle = TheStore().next++;
  TheStore().open[handle] = path;
  out = File(handle, path);
  return true;
}

uint64_t File::Size() const { return Content(FHandle).size(); }

// Gives a short count near the end and 0 at or past it.
size_t File::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  const std::string& bytes = Content(FHandle);
  if (offset >= bytes.size()) return 0;
  const size_t n = std::min<uint64_t>(size, bytes.size() - offset);
  std::memcpy(buffer, bytes.data() + offset, n);
  return n;
}

// Checks offset first, so limit - offset cannot wrap. For example, offset limit-10 with size 20
// throws. Bytes between the old end and offset are zero-filled by resize.
void File::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (offset > fuzz::kMemoryFileLimit || size > fuzz::kMemoryFileLimit - offset)
    throw IoError(FPath, "write error: No space left on device");
  std::string& bytes = Content(FHandle);
  if (bytes.size() < offset + size) bytes.resize(offset + size);
  if (size != 0) std::memcpy(&bytes[offset], data, size);
}

void File::Close() { Release(); }

// Replaces any file at to. A handle opened on from no longer resolves afterwards.
void RenameReplacing(const std::string& from, const std::string& to) {
  auto it = TheStore().files.find(from);
  if (it == TheStore().files.end()) throw IoError(to, "cannot write: No such file or directory");
  std::string bytes = std::move(it->second);
  TheStore().files.erase(it);
  TheStore().files[to] = std::move(bytes);
}

void RemoveQuietly(const std::string& path) noexcept { TheStore().files.erase(path); }

// Returns the path unchanged, so lookups are case-sensitive.
std::string FileNameKey(const std::string& utf8RelativePath) { return utf8RelativePath; }

}  // namespace pack
