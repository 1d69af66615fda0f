/*
 * Reads memory streams without copying and splits text into the lines of a string list, checking
 * each list position against the count.
 */
#include "platform/Classes.h"

#include <cstring>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

size_t TCustomMemoryStream::Read(void* buffer, size_t count) {
  // With size 10, position 8 and count 5, only 2 bytes are copied.
  const size_t n = count < FSize - FPosition ? count : FSize - FPosition;
  if (n != 0) std::memcpy(buffer, FData + FPosition, n);
  FPosition += n;
  return n;
}

void TStringList::SetText(const char* text, size_t size) {
  Clear();
  const void* nul = size ? std::memchr(text, 0, size) : nullptr;
  const char* end = nul ? static_cast<const char*>(nul) : text + size;
  const char* p = text;
  while (p < end) {
    const char* start = p;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    FItems.emplace_back(start, p);
    // A CR directly followed by LF ends one line, not two; a lone CR or LF ends one too.
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
  }
}

void TStringList::LoadFromStream(TCustomMemoryStream& stream) {
  const size_t at = stream.Position();
  SetText(reinterpret_cast<const char*>(stream.Memory()) + at, stream.Size() - at);
  stream.SetPosition(stream.Size());
}

size_t TStringList::Position(int i) const {
  // Negative positions fail here too, before the cast to size_t.
  if (i < 0 || i >= Count()) throw ERangeError("リストのインデックス (" + IntToStr(i) + ") が範囲外です");
  return static_cast<size_t>(i);
}
