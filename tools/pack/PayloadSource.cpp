/*
 * Opens the payload file on its first read, refuses it if its size changed since it was checked,
 * and closes it after the read that reaches its end.
 */
#include "tools/pack/PayloadSource.h"

namespace pack {

void PayloadSource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  if (!FOpen) {
    FOpen = std::make_unique<FileSource>(FPath);
    if (FOpen->Size() != FSize) throw IoError(FPath, "the file changed size while the package was being packed");
  }
  FOpen->ReadAt(offset, buffer, size);
  // Only a read that ends exactly at FSize closes the file; a later read reopens it and checks the
  // size again.
  if (offset + size == FSize) FOpen.reset();
}

}  // namespace pack
