/*
 * Tests the string helpers on text in code page 932. It covers integer parsing with a default,
 * trimming, ASCII-only case folding, lead and trail byte classification, and path delimiter rules
 * that must not treat a trail byte 0x5C as a backslash.
 */
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(SysUtils, StrToIntDef) {
  // Leading spaces are allowed, but a leading tab or any trailing character is not. $, x and 0x
  // mark hex, which wraps to 32 bits: $FFFFFFFF gives -1, but nine hex digits are refused. A
  // decimal outside int32 is refused.
  const std::pair<const char*, int32_t> cases[] = {
      {"1", 1}, {"  42", 42}, {"-7", -7}, {"+7", 7}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"$1F", 31}, {"x1f", 31}, {"X1F", 31}, {"0x10", 16}, {"0X10", 16}, {"$FFFFFFFF", -1},
      // rejected: the default 99 comes back
      {"", 99}, {"   ", 99}, {"abc", 99}, {"1 ", 99}, {"12a", 99}, {"2147483648", 99}, {"-2147483649", 99},
      {"$", 99}, {"0x", 99}, {"$1FFFFFFFF", 99}, {"\t1", 99}, {"1.0", 99}, {"--1", 99},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(StrToIntDef(text, 99), value) << '"' << text << '"';
}

TEST(SysUtils, TrimRemovesControlBytesButNotTheFullWidthSpace) {
  EXPECT_EQ(Trim(" \t\x01x y\r\n\x1f"), "x y");
  // A two-byte full-width space is not a control byte, so Trim keeps it.
  EXPECT_EQ(Trim("\x81\x40x\x81\x40"), "\x81\x40x\x81\x40");
  EXPECT_EQ(Trim(" \t "), "");
}

TEST(SysUtils, AnsiCompareTextFoldsAsciiOnly) {
  EXPECT_EQ(AnsiCompareText("*Caption", "*CAPTION"), 0);
  EXPECT_NE(AnsiCompareText("*Caption", "*Caption "), 0);
  EXPECT_NE(AnsiCompareText("ａ", "Ａ"), 0);  // full-width forms stay distinct
  // 0x83 0x61 and 0x83 0x41 are two different katakana; their trail bytes
  // differ only by ASCII case and must not be folded.
  EXPECT_NE(AnsiCompareText("\x83\x61", "\x83\x41"), 0);
  EXPECT_LT(AnsiCompareText("a", "b"), 0);
  EXPECT_GT(AnsiCompareText("ab", "a"), 0);
}

TEST(SysUtils, ByteTypeFollowsLeadBytesBackwards) {
  const std::string s = "\x95\x5C\x5C" "x";  // 表, "\", x
  EXPECT_EQ(ByteType(s, 1), mbLeadByte);
  EXPECT_EQ(ByteType(s, 2), mbTrailByte);
  EXPECT_EQ(ByteType(s, 3), mbSingleByte);
  // Positions are 1-based. Bytes 1 and 2 form a pair, so byte 3 starts a new character. With four
  // bytes, byte 4 is its trail.
  EXPECT_EQ(ByteType(std::string("\x81\x81\x81"), 3), mbLeadByte);
  EXPECT_EQ(ByteType(std::string("\x81\x81\x81\x81"), 4), mbTrailByte);
  // A NUL byte counts as a single-byte character.
  EXPECT_EQ(ByteType(std::string("a\0b", 3), 2), mbSingleByte);
}

// The delimiter is added even after a file name. ExtractFilePath keeps everything up to the last
// real backslash, or up to the drive colon when there is none. An empty path gives a lone "\\".
TEST(SysUtils, PathDelimiterRules) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      // path, IncludeTrailingPathDelimiter, ExtractFilePath
      {"C:\\", "C:\\", "C:\\"},
      {"C:\\Games", "C:\\Games\\", "C:\\"},
      {"C:\\表", "C:\\表\\", "C:\\"},
      {"C:\\Games\\Product\\product.exe", "C:\\Games\\Product\\product.exe\\", "C:\\Games\\Product\\"},
      {"C:product.exe", "C:product.exe\\", "C:"},
      {"C:\\Games\\年表.exe", "C:\\Games\\年表.exe\\", "C:\\Games\\"},
      {"", "\\", ""},
  };
  for (const auto& [path, withDelimiter, dir] : cases) {
    EXPECT_EQ(IncludeTrailingPathDelimiter(path), withDelimiter) << path;
    EXPECT_EQ(ExtractFilePath(path), dir) << path;
  }
}

}  // namespace
