// The Windows bitmap file format, read and validated without Windows, so the
// installer and the packer refuse the same pictures.
//
//   offset 0   BITMAPFILEHEADER (14 bytes): "BM", file size, 2 reserved words,
//              offset of the pixel rows
//   offset 14  information header: 12 (core), 40, 52, 56, 108 or 124 bytes
//              followed by the colour masks (bitfields, 40-byte header only)
//              and the colour table (bit counts 1, 4, 8)
//   offset N   pixel rows, each padded to 4 bytes, bottom-up unless the
//              height is negative
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum class BitmapError {
  None,
  Truncated,          // the data ends before what the headers promise
  NotBitmap,          // no "BM" signature
  BadHeader,          // unknown header size, planes other than 1, bad dimensions
  UnsupportedFormat,  // a bit count or compression the loader does not draw
  TooLarge,           // dimensions beyond what a window could ever show
};

// A picture ready to be drawn: a normalised BITMAPINFO (40-byte header, then
// the three masks for bitfields, then RGBQUAD colours) and the pixel rows.
struct BitmapImage {
  int32_t width = 0;
  int32_t height = 0;  // as stored: negative for top-down rows
  uint16_t bitCount = 0;
  std::vector<unsigned char> info;
  std::vector<unsigned char> bits;
};

BitmapError ParseBitmapFile(const unsigned char* data, size_t size, BitmapImage& out);
const char* DescribeBitmapError(BitmapError e);  // English, for the packer
