// The output is written to a new file beside its final name and moved over
// that name only when it is complete: on every error, and when the packer is
// left by an exception, the partial file is removed and nothing of an earlier
// file of that name is lost.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/pack/os/ByteSource.h"
#include "tools/pack/pe/PeChecksum.h"
#include "tools/pack/os/Platform.h"

namespace pack {

class OutputFile {
public:
  explicit OutputFile(std::string finalPath);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Called with the bytes written so far after every block.
  void OnProgress(std::function<void(uint64_t)> callback) { FProgress = std::move(callback); }

  void Write(const void* data, size_t size);
  void WriteZeros(uint64_t count);
  void Copy(const ByteSource& source, uint64_t offset, uint64_t size);
  uint64_t Written() const { return FWritten; }
  const PeChecksum& Checksum() const { return FChecksum; }
  // Overwrites bytes already written, outside the checksum (the checksum field).
  void Patch(uint64_t offset, const void* data, size_t size) { FFile.WriteAt(offset, data, size); }
  // Closes the file under its temporary name, where it can be read again
  // (Windows lets no one read it while it is open for writing); it is
  // still removed unless it is committed.
  void Finish();
  // Closes (unless finished) and moves the file to its final name.
  void Commit();

  const std::string& TemporaryPath() const { return FFile.Path(); }

private:
  std::string FFinalPath;
  File FFile;
  PeChecksum FChecksum;
  uint64_t FWritten = 0;
  bool FCommitted = false;
  std::function<void(uint64_t)> FProgress;
};

// Encoded payloads, kept in a temporary file beside the output until the
// installer is written: a package of any size is never held in memory. Bytes
// are appended, then the spool is sealed and read back; it is removed when it
// goes, whatever happened.
class Spool {
public:
  explicit Spool(const std::string& besidePath) : FBeside(besidePath) {}
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Where the next bytes go, from the start of the spool.
  uint64_t Size() const { return FSize; }
  void Append(const void* data, size_t size);
  // Forgets the bytes from offset on: the next ones are written there.
  void Rewind(uint64_t offset) { FSize = offset < FSize ? offset : FSize; }
  // Ends appending; the bytes can be read from Source() from now on.
  void Seal();
  const ByteSource& Source() const;

private:
  std::string FBeside;
  File FFile;
  std::string FPath;
  std::unique_ptr<FileSource> FSource;
  uint64_t FSize = 0;
};

// A folder of the packer's own beside a path, for files that are made,
// used and forgotten in one run; removed with everything in it when it
// goes, whatever happened.
class TemporaryFolder {
public:
  explicit TemporaryFolder(const std::string& besidePath);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

}  // namespace pack
