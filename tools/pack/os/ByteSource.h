// Bytes that the packer copies into its output without holding them whole:
// the stub (built into the packer, or a file) and the payload files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/pack/os/Platform.h"

namespace pack {

class ByteSource {
public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Exactly size bytes from offset; throws IoError when they are not there.
  virtual void ReadAt(uint64_t offset, void* buffer, size_t size) const = 0;
  // Names the source in messages.
  virtual std::string Name() const = 0;
};

class MemorySource : public ByteSource {
public:
  MemorySource(const void* data, size_t size, std::string name)
      : FData(static_cast<const unsigned char*>(data)), FSize(size), FName(std::move(name)) {}
  uint64_t Size() const override { return FSize; }
  void ReadAt(uint64_t offset, void* buffer, size_t size) const override;
  std::string Name() const override { return FName; }

private:
  const unsigned char* FData;
  size_t FSize;
  std::string FName;
};

// A file whose size is taken once, when it is opened: a file that changes
// size while it is copied is an error, never a silently short copy.
class FileSource : public ByteSource {
public:
  explicit FileSource(const std::string& path) : FFile(File::OpenForReading(path)), FSize(FFile.Size()) {}
  uint64_t Size() const override { return FSize; }
  void ReadAt(uint64_t offset, void* buffer, size_t size) const override;
  std::string Name() const override { return FFile.Path(); }

private:
  File FFile;
  uint64_t FSize;
};

// Reads a whole small source (headers, a picture, a script) into memory.
std::string ReadAll(const ByteSource& source);

// Whether the two hold the same bytes; read in blocks, up to the first that
// differs.
bool SameBytes(const ByteSource& a, const ByteSource& b);

}  // namespace pack
