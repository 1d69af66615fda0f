// The picture and the colours and fonts the window is described with.
#pragma once
#include <cstdint>
#include <string>

#include "platform/BitmapFile.h"
#include "platform/Classes.h"

// Colours: system colours are tagged as such and resolved by the backend.
using TColor = uint32_t;
constexpr TColor clSystemColor = 0xFF000000u;
constexpr TColor clBtnFace = clSystemColor | 15;     // COLOR_BTNFACE
constexpr TColor clWindowText = clSystemColor | 8;   // COLOR_WINDOWTEXT
constexpr TColor clInfoBk = clSystemColor | 24;      // COLOR_INFOBK
constexpr TColor clBlue = 0x00FF0000u;               // 0x00BBGGRR

enum TFontCharset : uint8_t { DEFAULT_CHARSET_ = 1, SHIFTJIS_CHARSET_ = 128 };

struct TFont {
  std::string Name;  // code page 932
  TFontCharset Charset = SHIFTJIS_CHARSET_;
  int Height = -12;
  TColor Color = clWindowText;
  bool Underline = false;
};

class TBitmap {
public:
  // Replaces the picture with the bitmap file read from the stream's current
  // position. A truncated or malformed file raises EInvalidGraphic and leaves
  // the picture as it was.
  void LoadFromStream(TCustomMemoryStream& stream);
  bool Empty() const { return FImage.width == 0; }
  int Width() const { return FImage.width; }
  int Height() const { return FImage.height < 0 ? -FImage.height : FImage.height; }
  const BitmapImage& Image() const { return FImage; }

private:
  BitmapImage FImage;
};
