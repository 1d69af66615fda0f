// A payload file, opened when its bytes are first read and closed once they
// have all been read: a package of thousands of files never holds more than
// one of them open. Its CRC-32 and SHA-256 are taken as its bytes pass in
// order, so that the payload sums cost no second reading.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/Sha256.h"
#include "tools/pack/os/ByteSource.h"

namespace pack {

class PayloadSource : public ByteSource {
public:
  // size is the file's size when the package was checked.
  PayloadSource(std::string path, uint64_t size) : FPath(std::move(path)), FSize(size) {}
  uint64_t Size() const override { return FSize; }
  void ReadAt(uint64_t offset, void* buffer, size_t size) const override;
  std::string Name() const override { return FPath; }

  // The CRC-32 of the whole file: of the bytes read so far in order, and of
  // the rest, read now when it was not.
  uint32_t Crc32() const;
  // The same for its SHA-256.
  Sha256Digest Sha256() const;

private:
  void ReadRest() const;

  std::string FPath;
  uint64_t FSize;
  mutable std::unique_ptr<FileSource> FOpen;
  mutable uint64_t FSummed = 0;  // bytes from the start taken into FCrc
  mutable uint32_t FCrc = 0;
  mutable TSha256 FSha;
};

}  // namespace pack
