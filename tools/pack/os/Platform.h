// What the packer needs of the operating system, implemented once for POSIX
// (posix/) and once for Windows (win32/), chosen at link time. Paths are UTF-8
// everywhere inside the packer; the Windows side converts at its boundary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pack {

// A failure of the file system: the file, and what went wrong with it.
class IoError : public std::runtime_error {
public:
  IoError(const std::string& path, const std::string& detail)
      : std::runtime_error(path + ": " + detail), FPath(path), FDetail(detail) {}
  const std::string& Path() const { return FPath; }
  const std::string& Detail() const { return FDetail; }

private:
  std::string FPath, FDetail;
};

class File {
public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static File OpenForReading(const std::string& path);
  // Creates a new file; false (and no file) when the name is taken.
  static bool CreateNew(const std::string& path, File& out);

  const std::string& Path() const { return FPath; }
  bool IsOpen() const { return FHandle != kNoHandle; }
  uint64_t Size() const;
  // Reads from a position without moving any file pointer; returns fewer
  // bytes than asked only at the end of the file.
  size_t ReadAt(uint64_t offset, void* buffer, size_t size) const;
  // Writes at the end of what was written so far.
  void Append(const void* data, size_t size);
  void WriteAt(uint64_t offset, const void* data, size_t size);
  // Flushes and closes; reports a failure the system only tells at this point.
  void Close();

private:
  static constexpr intptr_t kNoHandle = -1;
  File(intptr_t handle, std::string path) : FHandle(handle), FPath(std::move(path)) {}
  void Release() noexcept;

  intptr_t FHandle = kNoHandle;
  std::string FPath;
  uint64_t FAppendAt = 0;
};

// Moves a file over another, replacing it.
void RenameReplacing(const std::string& from, const std::string& to);
// Best effort, for clean-up paths: never throws.
void RemoveQuietly(const std::string& path) noexcept;

// A key under which two relative file names compare equal exactly when the
// file system takes them for the same file (case is folded on Windows).
std::string FileNameKey(const std::string& utf8RelativePath);

bool StderrIsTerminal();
// The program's arguments as UTF-8, without the program name.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// Lets UTF-8 text reach the console unmangled.
void PrepareConsole();
// From now on Ctrl+C (and a polite kill) only raise a flag, so that the
// writer stops at its next block and cleans up like on any other error.
void CatchInterrupts();
bool Interrupted();

// Code page 932: appends the character's bytes when it has a form there that
// reads back as the same character; false otherwise (no best-fit mapping).
bool EncodeCp932(char32_t codePoint, std::string& out);
// A code page 932 text as UTF-8; false when it is not valid code page 932.
bool Cp932ToUtf8(const std::string& cp932, std::string& utf8);

}  // namespace pack
