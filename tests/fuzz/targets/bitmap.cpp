// The background picture: the bitmap file parser and the picture's loader,
// which must agree, and a loader that keeps its picture when a load fails.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/BitmapFile.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Graphics.h"
#include "tests/fuzz/targets/FuzzCheck.h"

namespace {

uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A 1 x 1 picture, 24 bits, the one the loader holds before each load.
const unsigned char kSmall[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                40,  0,   0,  0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                4,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,
                                1,   2,   3,  0};

void CheckImage(const BitmapImage& image, size_t inputSize) {
  FUZZ_CHECK(image.width > 0 && image.width <= 32767);
  FUZZ_CHECK(image.height != 0 && image.height <= 32767 && image.height >= -32767);
  const uint16_t b = image.bitCount;
  FUZZ_CHECK(b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32);
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(image.width)} * b + 31) / 32 * 4;
  const uint64_t rows = static_cast<uint64_t>(image.height < 0 ? -int64_t{image.height} : image.height);
  FUZZ_CHECK(image.bits.size() == stride * rows);
  FUZZ_CHECK(image.bits.size() <= inputSize);

  // The normalised header says what the picture is, then come its masks and
  // colours and nothing else.
  FUZZ_CHECK(image.info.size() >= 40);
  const unsigned char* info = image.info.data();
  FUZZ_CHECK(U32(info) == 40);
  FUZZ_CHECK(static_cast<int32_t>(U32(info + 4)) == image.width);
  FUZZ_CHECK(static_cast<int32_t>(U32(info + 8)) == image.height);
  FUZZ_CHECK(U16(info + 12) == 1 && U16(info + 14) == b);
  const uint32_t compression = U32(info + 16);
  const uint32_t colors = U32(info + 32);
  FUZZ_CHECK(compression == 0 || (compression == 3 && (b == 16 || b == 32)));
  FUZZ_CHECK(b <= 8 ? colors >= 1 && colors <= (1u << b) : colors == 0);
  FUZZ_CHECK(image.info.size() == 40 + (compression == 3 ? 12 : 0) + size_t{colors} * 4);
}

void CheckLoader(const uint8_t* data, size_t size, BitmapError parsed, const BitmapImage& image) {
  // The stream may start anywhere: the loader reads from its position. The
  // vector holds exactly the bytes, so a read past them is seen too.
  std::vector<unsigned char> padded = {'p', 'a', 'd'};
  padded.insert(padded.end(), data, data + size);
  padded.shrink_to_fit();
  TCustomMemoryStream stream(padded.data(), padded.size());
  stream.SetPosition(3);
  TCustomMemoryStream small(kSmall, sizeof kSmall);
  TBitmap bitmap;
  bitmap.LoadFromStream(small);
  FUZZ_CHECK(bitmap.Width() == 1 && bitmap.Height() == 1);
  try {
    bitmap.LoadFromStream(stream);
    FUZZ_CHECK(parsed == BitmapError::None);
    FUZZ_CHECK(stream.Position() == padded.size());
    FUZZ_CHECK(bitmap.Image().bits == image.bits && bitmap.Image().info == image.info);
    FUZZ_CHECK(bitmap.Width() == image.width && !bitmap.Empty());
  } catch (const EInvalidGraphic& e) {
    FUZZ_CHECK(parsed != BitmapError::None);
    FUZZ_CHECK(!e.Message().empty());
    FUZZ_CHECK(stream.Position() == 3);
    FUZZ_CHECK(bitmap.Width() == 1 && bitmap.Height() == 1 && bitmap.Image().bits.size() == 4);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer's buffer is exactly the input: a read past its end is seen.
  BitmapImage image;
  const BitmapError e = ParseBitmapFile(data, size, image);
  if (e == BitmapError::None) CheckImage(image, size);
  FUZZ_CHECK(DescribeBitmapError(e)[0] != '\0');
  CheckLoader(data, size, e, image);
  return 0;
}
