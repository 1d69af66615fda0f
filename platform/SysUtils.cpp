/*
 * String helpers for code page 932 text: trimming, case-insensitive comparison, replacement,
 * integer parsing and formatting, and path helpers. ByteType tells whether a byte is a single
 * byte, a lead byte or a trail byte. The path helpers use it to ignore a backslash or colon byte
 * that is the second half of a double-byte character.
 */
#include "platform/SysUtils.h"

// These are the lead-byte ranges of code page 932; the byte after a lead byte belongs to the same
// character.
bool IsLeadByte932(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

std::string Trim(const std::string& s) {
  // Every byte at or below 0x20 is trimmed, control characters included; for example "  a\t" gives
  // "a".
  size_t first = 0, last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= 0x20) --last;
  return s.substr(first, last - first);
}

static unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

int AnsiCompareText(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  // Trail bytes are never folded, because they can fall in 'a'..'z': after lead byte 0x82, the
  // byte 0x61 must stay as it is.
  bool trailA = false;  // a and b walk in step while equal, so one flag serves
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[i]);
    const unsigned char fa = trailA ? ca : FoldAscii(ca);
    const unsigned char fb = trailA ? cb : FoldAscii(cb);
    if (fa != fb) return fa < fb ? -1 : 1;
    trailA = !trailA && IsLeadByte932(ca);
  }
  // When one string is a prefix of the other, the shorter sorts first: "AB" against "abc" gives
  // -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string StringReplaceAll(const std::string& s, const std::string& from, const std::string& to) {
  // An empty pattern returns the text unchanged, since searching for it would never move forward.
  if (from.empty()) return s;
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  // The search resumes after each match and never scans the inserted text, so matches do not
  // overlap: "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out += to;
  }
  out.append(s, pos, std::string::npos);
  return out;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leading spaces, then a sign, then an optional hex prefix of "$", "x" or "0x"; any other
// character, including a trailing space, gives def.
int32_t StrToIntDef(const std::string& s, int32_t def) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  unsigned base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16, ++i;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    base = 16, ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16, i += 2;
  }
  // An empty string, or one with nothing after the sign or prefix, gives def.
  if (i == s.size()) return def;
  // Hexadecimal is a 32-bit pattern ($FFFFFFFF is -1); decimal must fit signed.
  const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const int d = base == 16 ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return def;
    value = value * base + static_cast<unsigned>(d);
    // The limit is checked after every digit, so value never goes above 2^32 before being
    // multiplied by the base, and 64 bits always hold it.
    if (value > limit) return def;
  }
  // Negation is done on the unsigned value: "-2147483648" gives 0x80000000, which is INT32_MIN,
  // and "-$1" gives 0xFFFFFFFF, which is -1.
  const uint32_t bits = static_cast<uint32_t>(negative ? 0 - value : value);
  return static_cast<int32_t>(bits);
}

// index counts from 1; 0, or any index past the end, counts as a single byte.
TMbcsByteType ByteType(const std::string& s, size_t index) {
  if (index == 0 || index > s.size()) return mbSingleByte;
  const unsigned char c = static_cast<unsigned char>(s[index - 1]);
  if (c == 0) return mbSingleByte;
  size_t leads = 0;
  // Counts the run of lead-range bytes just before the byte; an odd run makes it a trail byte. For
  // 0x95 0x5C at index 2, the run is 1, so 0x5C is a trail byte.
  for (size_t j = index - 1; j >= 1 && IsLeadByte932(static_cast<unsigned char>(s[j - 1])); --j) ++leads;
  if (leads % 2 == 1) return mbTrailByte;
  return IsLeadByte932(c) ? mbLeadByte : mbSingleByte;
}

bool EndsWithPathDelimiter(const std::string& s) {
  // A backslash that is the trail byte of a double-byte character does not count as a delimiter.
  return !s.empty() && s.back() == '\\' && ByteType(s, s.size()) == mbSingleByte;
}

std::string IncludeTrailingPathDelimiter(const std::string& s) {
  return EndsWithPathDelimiter(s) ? s : s + '\\';
}

// Keeps everything up to and including the last delimiter or drive colon: "C:\dir\file" gives
// "C:\dir\", and a bare name gives empty text.
std::string ExtractFilePath(const std::string& s) {
  for (size_t i = s.size(); i >= 1; --i) {
    const char c = s[i - 1];
    if ((c == '\\' || c == ':') && ByteType(s, i) == mbSingleByte) return s.substr(0, i);
  }
  return std::string();
}

std::string IntToStr(long long v) {
  // By hand: std::to_string would bring the whole printf engine into the installer.
  char digits[24];
  size_t n = 0;
  // The magnitude is taken by unsigned negation, which also holds for the most negative value.
  unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  // Digits are stored least significant first and read back in reverse below; 24 bytes are more
  // than the 20 digits a 64-bit value can have.
  do digits[n++] = static_cast<char>('0' + u % 10);
  while ((u /= 10) != 0);
  std::string s = v < 0 ? "-" : "";
  while (n > 0) s += digits[--n];
  return s;
}
