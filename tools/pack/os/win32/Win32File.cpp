/*
 * Implements File and the path helpers on Win32 handles. Paths are widened to UTF-16 at each call,
 * and transfers go to explicit offsets through OVERLAPPED in pieces of at most 1 GiB. Failures
 * carry the system's message.
 */
#include <windows.h>

#include "platform/win32/Handles.h"
#include "tools/pack/os/Platform.h"
#include "tools/pack/os/win32/WideUtf8.h"

namespace pack {
namespace {

HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Takes the system's text for the error, or "error <number>" when there is none, and trims the
// trailing newlines and full stop so it reads well after a colon.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  const ScopedLocalMemory owner(text);
  std::wstring message = n ? std::wstring(text, n) : L"error " + std::to_wstring(error);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
    message.pop_back();
  return Narrow(message);
}

[[noreturn]] void Fail(const std::string& path, const char* what, DWORD error) {
  throw IoError(path, std::string(what) + ": " + SystemMessage(error));
}

// On a handle opened without FILE_FLAG_OVERLAPPED, the OVERLAPPED offset only places the transfer.
// For example, offset 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// ReadFile and WriteFile take a DWORD count, so larger transfers are split into pieces of this
// size.
constexpr DWORD kMaxChunk = 1u << 30;

}  // namespace

void File::Release() noexcept {
  if (FHandle != kNoHandle) CloseHandle(H(FHandle));
  FHandle = kNoHandle;
}

File File::OpenForReading(const std::string& path) {
  const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(path, "cannot open", GetLastError());
  File f(reinterpret_cast<intptr_t>(h), path);
  // Only disk files pass; pipes, consoles and character devices are refused.
  if (GetFileType(h) != FILE_TYPE_DISK) throw IoError(path, "not a regular file");
  return f;
}

bool File::CreateNew(const std::string& path, File& out) {
  // Share mode 0 lets no other open succeed while writing; CREATE_NEW fails on a taken name.
  const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    Fail(path, "cannot create", error);
  }
  out = File(reinterpret_cast<intptr_t>(h), path);
  return true;
}

uint64_t File::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(H(FHandle), &size)) Fail(FPath, "cannot read its size", GetLastError());
  return static_cast<uint64_t>(size.QuadPart);
}

size_t File::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  size_t done = 0;
  while (done < size) {
    const DWORD ask = size - done > kMaxChunk ? kMaxChunk : static_cast<DWORD>(size - done);
    OVERLAPPED o = At(offset + done);
    DWORD got = 0;
    if (!ReadFile(H(FHandle), static_cast<char*>(buffer) + done, ask, &got, &o)) {
      const DWORD error = GetLastError();
      // Reading at or past the end can report ERROR_HANDLE_EOF, which ends the read like a zero
      // count.
      if (error == ERROR_HANDLE_EOF) break;
      Fail(FPath, "read error", error);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void File::WriteAt(uint64_t offset, const void* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const DWORD ask = size - done > kMaxChunk ? kMaxChunk : static_cast<DWORD>(size - done);
    OVERLAPPED o = At(offset + done);
    DWORD wrote = 0;
    if (!WriteFile(H(FHandle), static_cast<const char*>(data) + done, ask, &wrote, &o))
      Fail(FPath, "write error", GetLastError());
    // A write that succeeds with zero bytes would loop forever, so it is reported as a full disk.
    if (wrote == 0) Fail(FPath, "write error", ERROR_DISK_FULL);
    done += wrote;
  }
}

void File::Close() {
  const HANDLE h = H(FHandle);
  FHandle = kNoHandle;
  if (!CloseHandle(h)) Fail(FPath, "cannot finish writing", GetLastError());
}

void RenameReplacing(const std::string& from, const std::string& to) {
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    Fail(to, "cannot write", GetLastError());
}

void RemoveQuietly(const std::string& path) noexcept { DeleteFileW(Widen(path).c_str()); }

// NTFS and FAT fold case; folding ASCII letters covers the names a package holds
// in practice without depending on the volume's own upcase table.
std::string FileNameKey(const std::string& utf8RelativePath) {
  // Upper-cases ASCII letters and turns backslashes into slashes, so "Data\a.txt" and "DATA/A.TXT"
  // share a key; UTF-8 bytes pass unchanged.
  std::string key = utf8RelativePath;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '\\') c = '/';
  }
  return key;
}

}  // namespace pack
