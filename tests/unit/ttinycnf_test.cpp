/*
 * Tests how TStringList::SetText splits raw bytes into lines, and how TTinyCnf reads a script from
 * those lines. In such a script, a key line starts with "*" for a single value or "%" for a list.
 * A value is the next line, trimmed and then unescaped, and a list runs up to a line that is
 * exactly "%%". Each test builds a list with Lines, builds TTinyCnf from it and compares results
 * through Items.
 */
#include "package/Ttinycnf.h"

#include <gtest/gtest.h>

namespace {

TStringList Lines(const std::string& text) {
  TStringList l;
  // Passing the size lets embedded NUL bytes reach SetText, which the NUL cases rely on.
  l.SetText(text.data(), text.size());
  return l;
}

// Copies the lines into a vector so gtest can compare and print them.
std::vector<std::string> Items(const TStringList& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

struct LineCase {
  std::string text;
  std::vector<std::string> lines;
};

TEST(ScriptLines, LineEndsAndNul) {
  // The cases show that CR, LF and CRLF each end a line and a trailing line end adds no empty
  // line. "a\r\r\nb" gives a, "", b: the lone CR ends "a" and the CRLF ends an empty line. A NUL
  // ends the whole text, so a leading NUL gives no lines. Blanks inside a line are kept.
  const LineCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
      {std::string("\0abc", 4), {}},
      {" \tx \r\n", {" \tx "}},
  };
  // PrintToString shows CR, LF and NUL as escapes in the failure message.
  for (const auto& c : cases) EXPECT_EQ(Items(Lines(c.text)), c.lines) << testing::PrintToString(c.text);
}

// The sample package's script, byte for byte.
const std::string kSample =
    "*PatchType\r\n\t1\r\n\r\n*LinkPath\r\n\tサンプル\\サンプル製品.lnk\r\n\r\n*Caption\r\n"
    "\tサンプル製品 修正プログラム ver 1.1\r\n\r\n*GameTitle\r\n\tサンプル製品\r\n\r\n*Version\r\n1.1\r\n\r\n"
    "%OutFiles\r\n\tupdate.dat\r\n%%\r\n";

TEST(TTinyCnf, ReadsTheSampleScript) {
  TTinyCnf cnf(Lines(kSample));
  std::string v;
  // The key passed to GetValue includes its sign.
  EXPECT_TRUE(cnf.GetValue("*PatchType", v));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE(cnf.GetValue("*LinkPath", v));
  EXPECT_EQ(v, "サンプル\\サンプル製品.lnk");
  EXPECT_TRUE(cnf.GetValue("*GameTitle", v));
  EXPECT_EQ(v, "サンプル製品");
  TStringList out;
  EXPECT_TRUE(cnf.GetList("%OutFiles", out));
  EXPECT_EQ(Items(out), std::vector<std::string>{"update.dat"});
}

struct ValueCase {
  const char* script;
  const char* key;
  bool found;
  const char* value;  // expected on true; "untouched" otherwise
};

TEST(TTinyCnf, GetValue) {
  const ValueCase cases[] = {
      {"*CAPTION\r\n\tx", "*Caption", true, "x"},               // case ignored
      {"*Caption \r\n\tx", "*Caption", false, ""},              // blank after the key line
      {"\t*Caption\r\n\tx", "*Caption", false, ""},             // indented key line
      {"*Caption\r\n\tx", "  *Caption\t", true, "x"},           // the key is trimmed
      {"*Caption\r\n\tx", " \t ", false, ""},                   // blank key
      {"*Caption\r\n\tx", "", false, ""},
      {"%OutFiles\r\n\ta\r\n%%", "%OutFiles", false, ""},       // wrong sign for a value
      {"*Caption", "*Caption", true, ""},                       // last line
      {"*Caption\r\n\r\n\tx", "*Caption", true, ""},            // followed by a blank line
      {"*Caption\r\n*GameTitle\r\n\tg", "*Caption", true, "*GameTitle"},
      {"*A\r\n\t1\r\n*A\r\n\t2", "*A", true, "1"},              // first wins
      {"*B\r\n*A\r\n*A\r\n\t2", "*A", true, "*A"},              // a value line equal to the key
      {"*A\r\n\x01\t x \x1f", "*A", true, "x"},                 // control bytes trimmed
      {"*A\r\n\t\x81\x40x\x81\x40", "*A", true, "\x81\x40x\x81\x40"},  // full-width space stays
      {"*A\r\n&SPACE;abc&SPACE;", "*A", true, " abc "},         // unescaped after trimming
      {"*A\r\n\tfoo", "*a", true, "foo"},
  };
  for (const auto& c : cases) {
    TTinyCnf cnf(Lines(c.script));
    // Seeded so that a false result can be seen to leave the output alone.
    std::string v = "untouched";
    EXPECT_EQ(cnf.GetValue(c.key, v), c.found) << c.script << " / " << c.key;
    EXPECT_EQ(v, c.found ? c.value : "untouched") << c.script << " / " << c.key;
  }
}

TEST(TTinyCnf, Unescape) {
  // The outputs fit one replacement pass per name, with &AMPERSAND; first. "&AMPERSAND;TAB;"
  // becomes "&TAB;", and the TAB pass then gives a tab. "&AMPERSAND;AMPERSAND;" becomes
  // "&AMPERSAND;", because no later pass looks for that name. Names must be uppercase and end in
  // ";".
  const std::pair<const char*, const char*> cases[] = {
      {"&AMPERSAND;", "&"},
      {"a&TAB;b", "a\tb"},
      {"&SPACE;&ASTERISK;&PERCENT;", " *%"},
      {"&AMPERSAND;TAB;", "\t"},
      {"&AMPERSAND;AMPERSAND;", "&AMPERSAND;"},
      {"&tab;", "&tab;"},
      {"&TAB", "&TAB"},
      {"&PERCENT;&PERCENT;", "%%"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TTinyCnf::Unescape(in), out) << in;
}

struct ListCase {
  const char* script;
  const char* key;
  bool found;
  std::vector<std::string> entries;
};

TEST(TTinyCnf, GetList) {
  // Entries are the trimmed, unescaped lines after the key, with blank lines kept as "". The list
  // ends at a line that is exactly "%%", or at the end of the text. An escaped "%%" becomes an
  // entry and does not end the list. A "*" key or a missing key gives false.
  const ListCase cases[] = {
      {"%Out\r\n\ta\r\n\r\n\tb\r\n%%\r\n\tc", "%Out", true, {"a", "", "b"}},
      {"%Out\r\n%%", "%Out", true, {}},
      {"%Out\r\n\ta\r\n*Key\r\n\tv", "%Out", true, {"a", "*Key", "v"}},   // no terminator
      {"%Out\r\n\ta\r\n%% \r\n\tb\r\n%%", "%Out", true, {"a", "%%", "b"}},  // "%% " is no terminator
      {"%Out\r\n&PERCENT;&PERCENT;\r\nb\r\n%%", "%Out", true, {"%%", "b"}},
      {"%Out\r\n\ta\r\n%%", "%%", true, {}},                               // terminator search starts at the key
      {"*Caption\r\n\tx", "*Caption", false, {"old"}},
      {"%Out\r\n\ta", "%Missing", false, {"old"}},
      {"%out\r\n\ta\r\n%%", "%OUT", true, {"a"}},
      {"", "%Out", false, {"old"}},
  };
  for (const auto& c : cases) {
    TTinyCnf cnf(Lines(c.script));
    TStringList list;
    // "old" shows whether the list was replaced: it stays only when GetList returns false.
    list.Add("old");
    EXPECT_EQ(cnf.GetList(c.key, list), c.found) << c.script;
    EXPECT_EQ(Items(list), c.entries) << c.script;
  }
}

TEST(TTinyCnf, KeepsItsOwnCopyOfTheLines) {
  TStringList lines = Lines("*A\r\n\t1");
  TTinyCnf cnf(lines);
  // Clearing the caller's list must not affect the TTinyCnf built from it.
  lines.Clear();
  std::string v;
  EXPECT_TRUE(cnf.GetValue("*A", v));
  EXPECT_EQ(v, "1");
}

}  // namespace
