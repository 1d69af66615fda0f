#include "support/Pkstringlib.h"

#include "platform/SysUtils.h"

namespace {

const char kQuote = '"';

bool IsDelimiter(char c, const std::string& delimiters) {
  return delimiters.find(c) != std::string::npos;
}

}  // namespace

int SplitString(const std::string& text, const std::string& delimiters, TStringList& list) {
  list.Clear();
  const int pieces = SplitTokens(text, delimiters, list);
  RemoveEmptyLines(list);
  return pieces;
}

int SplitTokens(const std::string& text, const std::string& delimiters, TStringList& list) {
  std::string piece;
  bool quoted = false;
  int count = 0;
  auto endPiece = [&] {
    list.Add(piece);
    ++count;
    piece.clear();
  };
  for (size_t i = 1; i <= text.size(); ++i) {
    const char c = text[i - 1];
    if (quoted) {
      if (c == kQuote) {
        endPiece();
        quoted = false;
      } else {
        piece += c;
      }
    } else if (c == kQuote) {
      // The quote only opens the run: what piece holds carries on into it.
      quoted = true;
    } else if (ByteType(text, i) != mbSingleByte || !IsDelimiter(c, delimiters)) {
      piece += c;
    } else {
      endPiece();
    }
  }
  // An unclosed quote still ends the text's last piece, empty or not.
  endPiece();
  return count;
}

void RemoveEmptyLines(TStringList& list) {
  int i = 0;
  while (i < list.Count()) {
    if (list[i].empty())
      list.Delete(i);
    else
      ++i;
  }
}
