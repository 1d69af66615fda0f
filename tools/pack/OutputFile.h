// The output is written to a new file beside its final name and moved over
// that name only when it is complete: on every error, and when the packer is
// left by an exception, the partial file is removed and nothing of an earlier
// file of that name is lost.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "tools/pack/ByteSource.h"
#include "tools/pack/PeChecksum.h"
#include "tools/pack/Platform.h"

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
  // Closes and moves the file to its final name.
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

}  // namespace pack
