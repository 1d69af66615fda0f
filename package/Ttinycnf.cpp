/*
 * Looks keys up over a private copy of the script's lines, compared with case ignored. A value is
 * the line after its key. A list is the lines up to the section end. Both are trimmed and then
 * unescaped.
 */
#include "package/Ttinycnf.h"

#include "package/PackageFormat.h"
#include "platform/SysUtils.h"

TTinyCnf::TTinyCnf(const TStringList& lines) { FLines.AddStrings(lines); }

int TTinyCnf::FindLine(const std::string& key) const {
  const int count = FLines.Count();
  // The first matching line wins, so a key written twice is read from its first place.
  for (int i = 0; i < count; ++i)
    if (AnsiCompareText(FLines[i], key) == 0) return i;
  return -1;
}

// Starts at the key line itself. When no end line follows, it returns the line count, and GetList
// then takes every line to the end.
int TTinyCnf::FindListEnd(int start) const {
  int i = start;
  while (i < FLines.Count() && AnsiCompareText(FLines[i], package::kSectionEnd) != 0) ++i;
  return i;
}

std::string TTinyCnf::Unescape(const std::string& text) {
  // The order matters: "&AMPERSAND;TAB;" becomes "&TAB;" and then a TAB.
  static const char* const kEscapes[][2] = {
      {"&AMPERSAND;", "&"}, {"&TAB;", "\t"}, {"&SPACE;", " "}, {"&ASTERISK;", "*"}, {"&PERCENT;", "%"},
  };
  std::string s = text;
  for (const auto& e : kEscapes) s = StringReplaceAll(s, e[0], e[1]);
  return s;
}

bool TTinyCnf::GetValue(std::string key, std::string& value) const {
  key = Trim(key);
  if (!Usable(key, '*')) return false;
  const int k = FindLine(key);
  if (k < 0) return false;
  value = k + 1 < FLines.Count() ? Unescape(Trim(FLines[k + 1])) : std::string();
  return true;
}

bool TTinyCnf::GetList(std::string key, TStringList& list) const {
  key = Trim(key);
  if (!Usable(key, '%')) return false;
  const int k = FindLine(key);
  if (k < 0) return false;
  const int end = FindListEnd(k);
  list.Clear();
  for (int i = k + 1; i < end; ++i) list.Add(Unescape(Trim(FLines[i])));
  return true;
}
