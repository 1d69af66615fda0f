// A payload file, opened when its bytes are first read and closed once they
// have all been read: a package of thousands of files never holds more than
// one of them open.
#pragma once
#include <memory>

#include "tools/pack/ByteSource.h"

namespace pack {

class PayloadSource : public ByteSource {
public:
  // size is the file's size when the package was checked.
  PayloadSource(std::string path, uint64_t size) : FPath(std::move(path)), FSize(size) {}
  uint64_t Size() const override { return FSize; }
  void ReadAt(uint64_t offset, void* buffer, size_t size) const override;
  std::string Name() const override { return FPath; }

private:
  std::string FPath;
  uint64_t FSize;
  mutable std::unique_ptr<FileSource> FOpen;
};

}  // namespace pack
