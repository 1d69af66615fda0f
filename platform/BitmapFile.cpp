/*
 * Parses a Windows bitmap file held in memory into a BitmapImage. The image's info always takes
 * the 40-byte header form, followed by the masks and four-byte colour entries, and its pixel rows
 * are copied out. ReadHeader decodes and validates the information header, whether core or one of
 * the larger sizes. ParseBitmapFile then checks that the colour table and the pixel rows lie
 * within the data before it writes anything to out. Each failure returns a BitmapError, which
 * DescribeBitmapError turns into a text.
 */
#include "platform/BitmapFile.h"

#include <cstring>

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;
// Largest width or height accepted, in either row order.
constexpr int32_t kMaxDimension = 32767;

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put16(unsigned char* p, uint32_t v) { p[0] = static_cast<unsigned char>(v), p[1] = static_cast<unsigned char>(v >> 8); }
void Put32(unsigned char* p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }

struct Header {
  uint32_t headerSize, compression = kBiRgb, colorsUsed = 0;
  int32_t width, height;
  uint16_t planes, bitCount;
  bool core;
};

BitmapError ReadHeader(const unsigned char* p, size_t avail, Header& h) {
  if (avail < 4) return BitmapError::Truncated;
  h.headerSize = U32(p);
  // A 12-byte core header has 16-bit dimensions and carries neither a compression nor a colour
  // count, so the defaults stay.
  h.core = h.headerSize == 12;
  const bool known = h.core || h.headerSize == 40 || h.headerSize == 52 || h.headerSize == 56 ||
                     h.headerSize == 108 || h.headerSize == 124;
  if (!known) return BitmapError::BadHeader;
  // The header's full size must be present, so every later read inside it stays in bounds.
  if (avail < h.headerSize) return BitmapError::Truncated;
  if (h.core) {
    h.width = U16(p + 4), h.height = U16(p + 6), h.planes = U16(p + 8), h.bitCount = U16(p + 10);
  } else {
    h.width = static_cast<int32_t>(U32(p + 4)), h.height = static_cast<int32_t>(U32(p + 8));
    h.planes = U16(p + 12), h.bitCount = U16(p + 14);
    h.compression = U32(p + 16), h.colorsUsed = U32(p + 32);
  }
  // The sign of the height gives the row order; INT32_MIN is refused because it has no positive
  // counterpart.
  if (h.planes != 1 || h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return BitmapError::BadHeader;
  if (h.width > kMaxDimension || h.height > kMaxDimension || h.height < -kMaxDimension) return BitmapError::TooLarge;
  const uint16_t b = h.bitCount;
  if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return BitmapError::UnsupportedFormat;
  // Bitfields are accepted only at 16 or 32 bits per pixel; any other compression is refused.
  const bool bitfields = h.compression == kBiBitfields && (b == 16 || b == 32);
  if (h.compression != kBiRgb && !bitfields) return BitmapError::UnsupportedFormat;
  return BitmapError::None;
}

}  // namespace

BitmapError ParseBitmapFile(const unsigned char* data, size_t size, BitmapImage& out) {
  if (size < 2 || data[0] != 'B' || data[1] != 'M') return size < 2 ? BitmapError::Truncated : BitmapError::NotBitmap;
  if (size < kFileHeaderSize) return BitmapError::Truncated;
  // A bitsOffset of 0 means the rows follow the colour table.
  const uint32_t bitsOffset = U32(data + 10);
  Header h;
  if (BitmapError e = ReadHeader(data + kFileHeaderSize, size - kFileHeaderSize, h); e != BitmapError::None) return e;

  // Masks follow a 40-byte header; the larger headers carry them inside.
  const size_t maskBytes = (h.compression == kBiBitfields && h.headerSize == kInfoHeaderSize) ? 12 : 0;
  // Core colour entries are three bytes; the others are four.
  const size_t entrySize = h.core ? 3 : 4;
  size_t colors = 0;
  if (h.bitCount <= 8) {
    const size_t max = size_t{1} << h.bitCount;
    // A count of 0, or one beyond what the bit count can index, becomes the full table: 8 bits
    // gives 256 entries.
    colors = (h.colorsUsed == 0 || h.colorsUsed > max) ? max : h.colorsUsed;
  }
  const size_t tableAt = kFileHeaderSize + h.headerSize + maskBytes;
  // Computed in 64 bits: 256 four-byte entries after a 40-byte header end at 14 + 40 + 1024 =
  // 1078.
  const uint64_t tableEnd = tableAt + uint64_t{colors} * entrySize;
  if (tableEnd > size) return BitmapError::Truncated;

  // Each row is padded to a multiple of four bytes: width 3 at 24 bits is 72 bits, rounded up to
  // 96 bits, or 12 bytes.
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(h.width)} * h.bitCount + 31) / 32 * 4;
  // The height is negated in 64 bits, so top-down pictures give a positive row count.
  const uint64_t rows = static_cast<uint64_t>(h.height < 0 ? -int64_t{h.height} : h.height);
  const uint64_t bitsSize = stride * rows;
  const uint64_t start = bitsOffset != 0 ? bitsOffset : tableEnd;
  // The rows may neither begin inside the headers nor run past the end. size - start is computed
  // only once start <= size is known, so it cannot wrap.
  if (start < kFileHeaderSize + h.headerSize || start > size || bitsSize > size - start) return BitmapError::Truncated;

  out.width = h.width;
  out.height = h.height;
  out.bitCount = h.bitCount;
  // Colour entries are widened to four bytes each, and assign leaves the reserved byte zero.
  out.info.assign(kInfoHeaderSize + (h.compression == kBiBitfields ? 12 : 0) + colors * 4, 0);
  unsigned char* info = out.info.data();
  Put32(info, kInfoHeaderSize);
  Put32(info + 4, static_cast<uint32_t>(h.width));
  Put32(info + 8, static_cast<uint32_t>(h.height));
  Put16(info + 12, 1);
  Put16(info + 14, h.bitCount);
  Put32(info + 16, h.compression);
  Put32(info + 32, static_cast<uint32_t>(colors));
  unsigned char* after = info + kInfoHeaderSize;
  if (h.compression == kBiBitfields) {
    const unsigned char* masks = data + kFileHeaderSize + kInfoHeaderSize;  // inside a large header, or right after a small one
    std::memcpy(after, masks, 12);
    after += 12;
  }
  // Copies the first three bytes of each entry, whatever the entry's size in the file.
  for (size_t i = 0; i < colors; ++i) std::memcpy(after + i * 4, data + tableAt + i * entrySize, 3);
  out.bits.assign(data + start, data + start + bitsSize);
  return BitmapError::None;
}

const char* DescribeBitmapError(BitmapError e) {
  switch (e) {
    case BitmapError::None: return "no error";
    case BitmapError::Truncated: return "the file ends before the picture data it announces";
    case BitmapError::NotBitmap: return "not a Windows bitmap (no \"BM\" signature)";
    case BitmapError::BadHeader: return "malformed bitmap header";
    case BitmapError::UnsupportedFormat: return "unsupported bitmap format (compressed, or an unusual bit count)";
    case BitmapError::TooLarge: return "bitmap dimensions too large";
  }
  return "unknown bitmap error";
}
