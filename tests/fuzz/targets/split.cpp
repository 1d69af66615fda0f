// The splitter over any text and any delimiter set. The first byte chooses
// the set: 0 to 3 bytes taken from the input, or the registry's "\".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "support/Pkstringlib.h"
#include "tests/fuzz/targets/FuzzCheck.h"

namespace {

std::vector<std::string> Items(const TStringList& list, int from = 0) {
  std::vector<std::string> items;
  for (int i = from; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

bool IsDelimiter(char c, const std::string& delimiters) { return delimiters.find(c) != std::string::npos; }

// Without quotes the pieces are the runs between the delimiter bytes that
// are characters of their own.
std::vector<std::string> UnquotedPieces(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t i = 1; i <= text.size(); ++i) {
    if (IsDelimiter(text[i - 1], delimiters) && ByteType(text, i) == mbSingleByte) {
      pieces.push_back(text.substr(start, i - 1 - start));
      start = i;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// The pieces put together are the text without its quotes and without some
// of its delimiter bytes: nothing is invented, reordered or lost otherwise.
bool KeepsEveryOtherByte(const std::string& text, const std::string& delimiters, const std::vector<std::string>& pieces) {
  std::string joined;
  for (const auto& p : pieces) joined += p;
  size_t j = 0;
  for (char c : text) {
    if (c == '"') continue;
    if (j < joined.size() && joined[j] == c)
      ++j;
    else if (!IsDelimiter(c, delimiters))
      return false;
  }
  return j == joined.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t choice = data[0] % 5;
  const size_t taken = choice == 4 ? 0 : std::min(choice, size - 1);
  const std::string delimiters = choice == 4 ? std::string("\\") : fuzz::Bytes(data + 1, taken);
  const std::string text = fuzz::Bytes(data + 1 + taken, size - 1 - taken);

  TStringList tokens;
  tokens.Add("before");
  const int count = SplitTokens(text, delimiters, tokens);
  FUZZ_CHECK(count >= 1 && count == tokens.Count() - 1 && tokens[0] == "before");
  const std::vector<std::string> pieces = Items(tokens, 1);
  for (const auto& p : pieces) FUZZ_CHECK(p.find('"') == std::string::npos);
  FUZZ_CHECK(KeepsEveryOtherByte(text, delimiters, pieces));
  if (text.find('"') == std::string::npos) FUZZ_CHECK(pieces == UnquotedPieces(text, delimiters));

  std::vector<std::string> nonEmpty;
  for (const auto& p : pieces)
    if (!p.empty()) nonEmpty.push_back(p);
  TStringList list;
  list.Add("left over");
  list.Add("");
  FUZZ_CHECK(SplitString(text, delimiters, list) == count);
  FUZZ_CHECK(Items(list) == nonEmpty);

  RemoveEmptyLines(tokens);
  for (int i = 0; i < tokens.Count(); ++i) FUZZ_CHECK(!tokens[i].empty());
  FUZZ_CHECK(Items(tokens, 1) == nonEmpty);
  return 0;
}
