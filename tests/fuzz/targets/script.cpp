// The script as the installer reads it: split into lines by the string list,
// then every lookup of TTinyCnf, with the keys the installer asks for and
// keys taken from the script itself (so that they are found).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/PackageFormat.h"
#include "package/Ttinycnf.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "tests/fuzz/targets/FuzzCheck.h"

namespace {

const char kUntouched[] = "\x01untouched";

// The line rule said another way: CR LF and lone CRs become LFs, the text is
// cut at every LF, and a line end at the very end adds no line.
std::vector<std::string> ExpectedLines(const std::string& script) {
  const std::string upToNul = script.substr(0, script.find('\0'));
  std::string text;
  for (size_t i = 0; i < upToNul.size(); ++i) {
    const bool crlf = upToNul[i] == '\r' && i + 1 < upToNul.size() && upToNul[i + 1] == '\n';
    if (!crlf) text += upToNul[i] == '\r' ? '\n' : upToNul[i];
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(text.substr(start, lf - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

int Sign(int v) { return (v > 0) - (v < 0); }

int FirstEqual(const TStringList& lines, int from, const std::string& text) {
  for (int i = from; i < lines.Count(); ++i)
    if (AnsiCompareText(lines[i], text) == 0) return i;
  return -1;
}

std::vector<std::string> Keys(const TStringList& lines) {
  std::vector<std::string> keys = {package::kKeyCaption,  package::kKeyGameTitle, package::kKeyPatchType,
                                   package::kKeyLinkPath, package::kSectionOutFiles, package::kSectionEnd,
                                   "*Version",            "*",                       "%"};
  // Lines of the script are keys that exist; padded and in lower case they
  // must still be found, since the key is trimmed and case is ignored.
  for (int i = 0; i < lines.Count() && i < 4; ++i) {
    std::string lower = lines[i];
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    keys.push_back(" \t" + lines[i] + "\x1f ");
    keys.push_back(lower);
  }
  return keys;
}

size_t LongestLine(const TStringList& lines) {
  size_t longest = 0;
  for (int i = 0; i < lines.Count(); ++i) longest = std::max(longest, lines[i].size());
  return longest;
}

void CheckLines(const std::string& text, const TStringList& lines) {
  FUZZ_CHECK(Items(lines) == ExpectedLines(text));

  // Loading from a stream starts at its position and leaves it at the end.
  const size_t at = text.size() / 3;
  TCustomMemoryStream stream(text.data(), text.size());
  stream.SetPosition(at);
  TStringList loaded;
  loaded.Add("stale");
  loaded.LoadFromStream(stream);
  FUZZ_CHECK(stream.Position() == text.size());
  FUZZ_CHECK(Items(loaded) == ExpectedLines(text.substr(at)));
}

void CheckValue(const TTinyCnf& cnf, const TStringList& lines, const std::string& key) {
  std::string value = kUntouched;
  const bool found = cnf.GetValue(key, value);
  const std::string trimmed = Trim(key);
  const int k = !trimmed.empty() && trimmed[0] == '*' ? FirstEqual(lines, 0, trimmed) : -1;
  FUZZ_CHECK(found == (k >= 0));
  if (!found) {
    FUZZ_CHECK(value == kUntouched);
    return;
  }
  FUZZ_CHECK(!HasLineBreak(value));
  // Every escape is longer than what it stands for.
  FUZZ_CHECK(k + 1 == lines.Count() ? value.empty() : value.size() <= Trim(lines[k + 1]).size());
}

void CheckList(const TTinyCnf& cnf, const TStringList& lines, const std::string& key) {
  TStringList list;
  list.Add(kUntouched);
  const bool found = cnf.GetList(key, list);
  const std::string trimmed = Trim(key);
  const int k = !trimmed.empty() && trimmed[0] == '%' ? FirstEqual(lines, 0, trimmed) : -1;
  FUZZ_CHECK(found == (k >= 0));
  if (!found) {
    FUZZ_CHECK(list.Count() == 1 && list[0] == kUntouched);
    return;
  }
  // The section is every line after its key up to the first "%%" at or after it.
  const int terminator = FirstEqual(lines, k, package::kSectionEnd);
  const int end = terminator < 0 ? lines.Count() : terminator;
  FUZZ_CHECK(list.Count() == (end > k ? end - k - 1 : 0));
  FUZZ_CHECK(list.Count() < lines.Count());
  for (int i = 0; i < list.Count(); ++i) {
    FUZZ_CHECK(!HasLineBreak(list[i]));
    FUZZ_CHECK(list[i].size() <= Trim(lines[k + 1 + i]).size());
  }
}

void CheckComparison(const TStringList& lines, const std::string& key) {
  for (int i = 0; i < lines.Count() && i < 4; ++i) {
    FUZZ_CHECK(Sign(AnsiCompareText(lines[i], key)) == -Sign(AnsiCompareText(key, lines[i])));
    FUZZ_CHECK(AnsiCompareText(lines[i], lines[i]) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Bytes(data, size);
  TStringList lines;
  lines.SetText(text.data(), text.size());
  CheckLines(text, lines);

  const TTinyCnf cnf(lines);
  const size_t longest = LongestLine(lines);
  for (const std::string& key : Keys(lines)) {
    CheckValue(cnf, lines, key);
    CheckList(cnf, lines, key);
    CheckComparison(lines, key);
  }
  for (int i = 0; i < lines.Count() && i < 8; ++i) {
    const std::string plain = TTinyCnf::Unescape(lines[i]);
    FUZZ_CHECK(plain.size() <= longest);
    if (lines[i].find('&') == std::string::npos) FUZZ_CHECK(plain == lines[i]);
  }
  return 0;
}
