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
#include "platform/FileOps.h"
#include "platform/Sha256.h"

struct TByteSource {
  const unsigned char* data = nullptr;  // the stored bytes
  size_t size = 0;
  ExpectedContent expected;  // of the installed file
  // Raw unless the package's record says otherwise; a package without one
  // is written as it is.
  package::Method method = package::Method::Raw;
  uint64_t finalSize = 0;  // of a compressed payload; a raw one's is its size
  bool hasDigest = false;
  Sha256Digest finalDigest{};  // of the installed file, when hasDigest
  // A delta's old file: the version of the target it is made against.
  uint64_t oldSize = 0;
  Sha256Digest oldDigest{};

  uint64_t FinalSize() const { return method == package::Method::Raw ? size : finalSize; }
  bool IsDelta() const { return method == package::Method::ZstdDelta; }
};

// How much of a payload is written in one go. Pieces of a few MiB taken
// straight from the loaded image wrote ten times slower under Wine than
// these, and a piece is what the progress shown moves by.
inline constexpr size_t kPieceSize = 256u << 10;
