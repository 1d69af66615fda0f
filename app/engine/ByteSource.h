// Where a payload's bytes are, how they are stored, and how far they are
// trusted.
//
// They are bytes of the loaded program (the package's resources), and only
// those: the file the program was started from may have been renamed since
// and another put at its name, so nothing of a patch is read from it by name.
// What the packer recorded of them, when it did, is what they must come to
// once written: the installed file's size and CRC-32, and for a delta the
// version of the target it was made against.
#pragma once
#include <cstddef>
#include <cstdint>

#include "package/PackageFormat.h"
#include "package/payload/PayloadStorage.h"
#include "platform/FileOps.h"

struct TByteSource {
  const unsigned char* data = nullptr;  // the stored bytes
  size_t size = 0;
  // What the packer recorded of them, when it did; a package without the
  // record is written as it is, unchecked.
  bool recorded = false;
  package::PayloadStorage stored{};

  package::Method Method() const { return recorded ? stored.method : package::Method::Raw; }
  ExpectedContent Expected() const { return {recorded, stored.finalCrc}; }
  uint64_t FinalSize() const { return Method() == package::Method::Raw ? size : stored.finalSize; }
  bool IsDelta() const { return package::IsDelta(Method()); }
};

// How much of a payload is written in one go. Pieces of a few MiB taken
// straight from the loaded image wrote ten times slower under Wine than
// these, and a piece is what the progress shown moves by.
inline constexpr size_t kPieceSize = 256u << 10;
