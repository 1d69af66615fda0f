// Where a payload's bytes are, and how far they are trusted.
//
// They are bytes of the loaded program (the package's resources), and only
// those: the file the program was started from may have been renamed since
// and another put at its name, so nothing of a patch is read from it by name.
// What the packer recorded of them, when it did, is what they must come to
// once written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/FileOps.h"

struct TByteSource {
  const unsigned char* data = nullptr;
  size_t size = 0;
  ExpectedContent expected;
};

// How much of a payload is written in one go. Pieces of a few MiB taken
// straight from the loaded image wrote ten times slower under Wine than
// these, and a piece is what the progress shown moves by.
inline constexpr size_t kPieceSize = 256u << 10;
