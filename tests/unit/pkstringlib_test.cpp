#include "support/Pkstringlib.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

TStringList ListOf(const std::vector<std::string>& lines) {
  TStringList list;
  for (const auto& s : lines) list.Add(s);
  return list;
}

struct SplitCase {
  std::string text;
  std::string delimiters;
  std::vector<std::string> tokens;  // what SplitTokens appends
  int count;                        // what SplitString returns
  std::vector<std::string> lines;   // what SplitString leaves
};

// "表" in code page 932 is 0x95 0x5C: its second byte has the value of "\".
const std::string kHyo = "\x95\x5C";

const SplitCase kCases[] = {
    {"", "\\", {""}, 1, {}},
    {"a\\\\b", "\\", {"a", "", "b"}, 3, {"a", "b"}},
    {"\\a\\", "\\", {"", "a", ""}, 3, {"a"}},
    {"x\"y\\z\"w", "\\", {"xy\\z", "w"}, 2, {"xy\\z", "w"}},
    {"\"\"", "\\", {"", ""}, 2, {}},
    {"a\"b\\c", "\\", {"ab\\c"}, 1, {"ab\\c"}},
    {kHyo + "\\x", "\\", {kHyo, "x"}, 2, {kHyo, "x"}},
    // only delimiters: one piece more than delimiters, none of them kept
    {"\\\\\\", "\\", {"", "", "", ""}, 4, {}},
    // no delimiters at all: only quotes cut
    {"a\\b\"c\"d", "", {"a\\bc", "d"}, 2, {"a\\bc", "d"}},
    // every byte of the set is a delimiter, in any order
    {"a,b;c", ";,", {"a", "b", "c"}, 3, {"a", "b", "c"}},
    // a delimiter byte that is a lead byte does not cut either
    {"a\x95x" + kHyo + "b", "\x95", {"a\x95x" + kHyo + "b"}, 1, {"a\x95x" + kHyo + "b"}},
    // 0x81 0x81 is one character: the "\" after it is a delimiter again
    {"\x81\x81\\b", "\\", {"\x81\x81", "b"}, 2, {"\x81\x81", "b"}},
    // a run of three lead bytes leaves the third leading the "\"
    {"\x81\x81\x81\\b", "\\", {"\x81\x81\x81\\b"}, 1, {"\x81\x81\x81\\b"}},
    // the quote test comes first, even where the quote sits as a trail byte
    {"\x95\"a\\b\"", "\\", {"\x95" "a\\b", ""}, 2, {"\x95" "a\\b"}},
    // inside quotes a lead byte does not swallow the closing quote
    {"\"\x95\"\\x", "\\", {"\x95", "", "x"}, 3, {"\x95", "x"}},
    // an unclosed quote keeps the rest in the last piece
    {"a\\\"b\\c", "\\", {"a", "b\\c"}, 2, {"a", "b\\c"}},
    // blanks are ordinary bytes
    {" \\ ", "\\", {" ", " "}, 2, {" ", " "}},
};

TEST(Pkstringlib, SplitsByTable) {
  for (const auto& c : kCases) {
    TStringList tokens;
    EXPECT_EQ(SplitTokens(c.text, c.delimiters, tokens), static_cast<int>(c.tokens.size())) << c.text;
    EXPECT_EQ(Lines(tokens), c.tokens) << c.text;

    TStringList list = ListOf({"left over"});
    EXPECT_EQ(SplitString(c.text, c.delimiters, list), c.count) << c.text;
    EXPECT_EQ(Lines(list), c.lines) << c.text;
  }
}

TEST(Pkstringlib, SplitTokensAppendsAfterExistingLinesAndCountsOnlyItsOwn) {
  TStringList list = ListOf({"one", ""});
  EXPECT_EQ(SplitTokens("a\\b", "\\", list), 2);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"one", "", "a", "b"}));
}

TEST(Pkstringlib, RemoveEmptyLines) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"", "", ""}, {}},
      {{"a", " ", "b"}, {"a", " ", "b"}},
      {{"", "a", "", "", "b", ""}, {"a", "b"}},
      {{}, {}},
  };
  for (const auto& [before, after] : cases) {
    TStringList list = ListOf(before);
    RemoveEmptyLines(list);
    EXPECT_EQ(Lines(list), after);
  }
}

}  // namespace
