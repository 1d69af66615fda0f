/*
 * Loads a bitmap picture from a memory stream, turning each parse failure into an EInvalidGraphic
 * whose message gives a reason in the user's language.
 */
#include "platform/Graphics.h"

#include "platform/Exceptions.h"

namespace {
// Shown in the error box, so in the user's language.
const char* Reason(BitmapError e) {
  switch (e) {
    case BitmapError::Truncated: return "データが途中で切れています";
    case BitmapError::NotBitmap: return "ビットマップ形式ではありません";
    case BitmapError::BadHeader: return "ヘッダーが壊れています";
    case BitmapError::UnsupportedFormat: return "対応していない形式です";
    case BitmapError::TooLarge: return "画像が大きすぎます";
    case BitmapError::None: break;
  }
  // BitmapError::None gives empty text.
  return "";
}
}  // namespace

void TBitmap::LoadFromStream(TCustomMemoryStream& stream) {
  const size_t at = stream.Position();
  BitmapImage image;
  // Parses every byte from the current position to the end of the stream.
  const BitmapError e = ParseBitmapFile(stream.Memory() + at, stream.Size() - at, image);
  if (e != BitmapError::None) throw EInvalidGraphic(std::string("ビットマップ画像が不正です（") + Reason(e) + "）");
  // The position moves to the end and the picture is replaced only after a successful parse, so a
  // failure changes neither.
  stream.SetPosition(stream.Size());
  FImage = std::move(image);
}
