// The packer's text rules: which script encodings it takes and how, and which
// output file names it lets through. Narrow literals here are code page 932
// (the sources are compiled so); u8 literals are UTF-8.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/pack/package/EntryName.h"
#include "tools/pack/package/ScriptEncoding.h"

using namespace pack;

namespace {

// Returns the bytes of a u8 literal as a std::string; the UTF8 macro below reinterprets the
// literal because, where u8 literals are char8_t arrays, std::string does not take them directly,
// and the bytes stay UTF-8 whatever the narrow code page.
std::string U8(const char* utf8) { return utf8; }
#define UTF8(text) U8(reinterpret_cast<const char*>(u8##text))

// One input to ConvertScript and what it must give; encoding and stored are checked only when ok,
// and each entry of says need only be the start of its diagnostic line.
struct ScriptCase {
  const char* name;
  std::string raw;
  bool ok;
  ScriptEncoding encoding;
  std::string stored;             // when ok
  std::vector<std::string> says;  // diagnostics, in order
};

TEST(ScriptEncoding, StoresCodePage932AndConvertsUtf8) {
  const std::string bom = "\xEF\xBB\xBF";
  const ScriptCase cases[] = {
      {"ascii", "*Caption\r\n\tx\r\n", true, ScriptEncoding::Ascii, "*Caption\r\n\tx\r\n", {}},
      {"cp932", "*Caption\r\n\tサンプル\r\n", true, ScriptEncoding::Cp932, "*Caption\r\n\tサンプル\r\n", {}},
      // 0x83 0x5C and half-width katakana: valid code page 932, never UTF-8
      {"cp932 with a 0x5C trail byte", "ソ\\表ｱ", true, ScriptEncoding::Cp932, "ソ\\表ｱ", {}},
      {"utf8", UTF8("*Caption\r\n\tサンプル 修正\n"), true, ScriptEncoding::Utf8, "*Caption\r\n\tサンプル 修正\n", {}},
      {"utf8 with bom", bom + UTF8("\tサンプル\r\n"), true, ScriptEncoding::Utf8WithBom, "\tサンプル\r\n", {}},
      {"utf8 full-width tilde", UTF8("～"), true, ScriptEncoding::Utf8, "\x81\x60", {}},
      {"wave dash has no form", UTF8("a\r\nb\n\t〜x〜\r\n"), false, ScriptEncoding::Utf8, "",
       {"s.txt:3: error: '\xE3\x80\x9C' (U+301C) cannot be expressed in code page 932; use U+FF5E instead"}},
      {"one error per line", UTF8("😀\r\né\r\nok"), false, ScriptEncoding::Utf8, "",
       {"s.txt:1: error: '\xF0\x9F\x98\x80' (U+1F600) cannot", "s.txt:2: error: '\xC3\xA9' (U+00E9) cannot"}},
      {"neither encoding", "abc\r\n\x80\x80", false, ScriptEncoding::Ascii, "",
       {"s.txt:2: error: neither UTF-8 nor code page 932 (Shift-JIS): byte 0x80"}},
      {"bom but not utf8", bom + "\r\n\r\n\xFF", false, ScriptEncoding::Utf8WithBom, "",
       {"s.txt:3: error: invalid UTF-8"}},
      {"utf16", std::string("\xFF\xFE*\0C\0", 6), false, ScriptEncoding::Ascii, "", {"s.txt:1: error: the script is UTF-16"}},
  };
  for (const ScriptCase& c : cases) {
    std::ostringstream messages;
    Diagnostics diag(messages);
    ScriptText text;
    // ConvertScript reports success as its result and fills text; the file name passed here is the
    // prefix every expected diagnostic begins with.
    EXPECT_EQ(ConvertScript(c.raw, "s.txt", diag, text), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(text.encoding, c.encoding) << c.name;
      EXPECT_EQ(text.cp932, c.stored) << c.name;
    }
    // The diagnostics are read back line by line, so one expected entry matches exactly one
    // emitted line, in order.
    std::istringstream lines(messages.str());
    std::string line;
    for (const std::string& says : c.says) {
      ASSERT_TRUE(std::getline(lines, line)) << c.name << ": missing " << says;
      // compare(0, size, says) == 0 holds when the line starts with says, so a case can name just
      // the start of a long message.
      EXPECT_EQ(line.compare(0, says.size(), says), 0) << c.name << ": " << line;
    }
    // Once every expected line is matched, nothing more may follow: an extra diagnostic fails the
    // case even when the result is right.
    EXPECT_FALSE(std::getline(lines, line)) << c.name << ": unexpected " << line;
  }
}

TEST(ScriptEncoding, LinesAreCountedByTheInstallersRule) {
  const std::string text = "a\r\nb\rc\nd\n\re";
  const std::pair<size_t, int> cases[] = {{0, 1}, {1, 1}, {3, 2}, {5, 3}, {7, 4}, {9, 5}, {10, 6}, {99, 6}};
  for (const auto& [offset, line] : cases) EXPECT_EQ(LineOfOffset(text, offset), line) << offset;
}

// Double-byte names such as ソ, whose trail byte is 0x5C, must not be split or refused as if that
// byte were a backslash; COM10 and CONSOLE only resemble reserved device names.
TEST(EntryName, SafeRelativeNamesPass) {
  for (const std::string entry :
       {"update.dat", "data\\update.dat", "data/sub/x.bin", "ソ.txt", "表示\\ソ\\a.txt", "ポ.txt", "COM10.txt",
        "CONSOLE.txt", "a.b.c", ".hidden", "name with space.txt", "サンプル製品.exe"})
    EXPECT_EQ(UnsafeEntryReason(entry), "") << entry;
}

TEST(EntryName, UnsafeNamesAreRefusedWithTheirReason) {
  const std::pair<std::string, const char*> cases[] = {
      {"C:\\Windows\\x.dll", "names a drive"},
      {"c:x.dll", "names a drive"},
      {"\\Windows\\x.dll", "absolute"},
      {"/etc/x", "absolute"},
      {"\\\\server\\share\\x", "absolute"},
      {"..\\x.dll", "'..'"},
      {"a\\..\\..\\b", "'..'"},
      {"a/../b", "'..'"},
      {"a\\.\\b", "'.'"},
      {"CON", "reserved device name"},
      {"con.txt", "reserved device name"},
      {"NUL .txt", "reserved device name"},
      {"LPT9.log", "reserved device name"},
      {"sub\\AUX\\x.dat", "reserved device name"},
      {"conin$", "reserved device name"},
      {"a<b", "'<'"},
      {"a>b", "'>'"},
      {"ab:c", "':'"},
      {"a\"b", "'\"'"},
      {"a|b", "'|'"},
      {"a?b", "'?'"},
      {"a*", "'*'"},
      {"a\tb", "control character"},
      {"name.", "ends with a dot"},
      {"dir \\x", "ends with a space"},
      {"a\\\\b", "empty folder name"},
      {"dir\\", "names a folder"},
      {"abc\x83", "middle of a double-byte character"},
      {"~pelkor.journal", "its own files and folders"},
      {"sub\\~PELKOR0.bak", "'~PELKOR0.bak' starts with '~pelkor'"},
      {"~pelkor00000001\\0\\0.new", "'~pelkor00000001' starts with '~pelkor'"},
  };
  for (const auto& [entry, says] : cases) {
    const std::string reason = UnsafeEntryReason(entry);
    // The reason must contain the expected text, not equal it, so each case names only the phrase
    // that identifies its rule.
    EXPECT_NE(reason.find(says), std::string::npos) << entry << ": " << reason;
  }
}

TEST(EntryName, KeysMatchWhatWindowsTakesForTheSameFile) {
  EXPECT_EQ(EntryKey("Data/Update.DAT"), EntryKey("data\\update.dat"));
  EXPECT_NE(EntryKey("data\\a.dat"), EntryKey("data\\b.dat"));
  // Trail bytes are not letters: two kana that differ only there stay apart.
  EXPECT_NE(EntryKey("\x83\x61"), EntryKey("\x83\x41"));
  EXPECT_EQ(EntryComponents("表\\ソ\\x"), (std::vector<std::string>{"表", "ソ", "x"}));
}

}  // namespace
