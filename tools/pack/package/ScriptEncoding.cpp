/*
 * Works out which encoding a script was saved in and produces the code page 932 bytes the
 * installer reads, reporting each refusal through Diagnostics with a line number. ConvertScript
 * applies the tests in turn and refuses UTF-16 marks before any of them. DecodeUtf8 is the only
 * UTF-8 reader: IsUtf8 uses it to validate, and ConvertUtf8 relies on that validation before
 * converting each character with EncodeCp932. LineOfOffset turns byte offsets into the line
 * numbers that every message carries.
 */
#include "tools/pack/package/ScriptEncoding.h"

#include <cstdio>

#include "platform/SysUtils.h"
#include "tools/pack/os/Platform.h"

namespace pack {
namespace {

const char kBom[] = "\xEF\xBB\xBF";

unsigned char At(const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); }

// A second byte of a two-byte character can be 0x40..0x7E, so an ASCII letter may follow a lead
// byte; code page 932 text cannot be read one byte at a time.
bool IsTrailByte932(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
// Half-width katakana take a single byte in 0xA1..0xDF.
bool IsKatakana932(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

// One character at i: its code point and length, or false when malformed
// (overlong forms, surrogates and values past U+10FFFF included).
bool DecodeUtf8(const std::string& s, size_t i, char32_t& cp, size_t& length) {
  const unsigned char c = At(s, i);
  if (c < 0x80) return cp = c, length = 1, true;
  size_t n;
  char32_t min;
  // Lead bytes C0, C1 and F5..FF are refused at once. C0 and C1 could only begin overlong two-byte
  // forms, and F5 and above only values past U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07, min = 0x10000;
  else return false;
  // A character cut off by the end of the text is malformed.
  if (i + n > s.size()) return false;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = At(s, i + k);
    if ((t & 0xC0) != 0x80) return false;
    cp = cp << 6 | (t & 0x3F);
  }
  // min rejects the overlong forms that the lead-byte test lets through. For example, E0 80 80
  // decodes to 0, which is below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  length = n;
  return true;
}

bool AllAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string CodePointName(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  return buffer;
}

// Characters that Japanese text written on other systems carries where
// Windows uses a look-alike: the packer names the one to use.
char32_t WindowsLookAlike(char32_t cp) {
  switch (cp) {
    case 0x301C: return 0xFF5E;  // wave dash
    case 0x2016: return 0x2225;  // double vertical line
    case 0x2212: return 0xFF0D;  // minus sign
    case 0x2014: return 0x2015;  // em dash
    case 0x00A2: return 0xFFE0;  // cent sign
    case 0x00A3: return 0xFFE1;  // pound sign
    case 0x00AC: return 0xFFE2;  // not sign
    default: return 0;
  }
}

std::string Unencodable(const std::string& utf8Char, char32_t cp) {
  std::string text = "'" + utf8Char + "' (" + CodePointName(cp) + ") cannot be expressed in code page 932";
  if (const char32_t alike = WindowsLookAlike(cp)) text += "; use " + CodePointName(alike) + " instead";
  return text;
}

// Converts after validation as UTF-8; reports every line that holds a
// character with no code page 932 form, once per line.
bool ConvertUtf8(const std::string& utf8, size_t start, const std::string& file, Diagnostics& diag,
                 std::string& out) {
  bool ok = true;
  // No line is numbered 0, so the first bad character is reported.
  int lastBadLine = 0;
  for (size_t i = start, n = 0; i < utf8.size(); i += n) {
    char32_t cp = 0;
    // The result is ignored, so the text must already have passed IsUtf8 from start.
    DecodeUtf8(utf8, i, cp, n);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    if (EncodeCp932(cp, out)) continue;
    ok = false;
    const int line = LineOfOffset(utf8, i);
    // Later bad characters on the same line add no message, but ok stays false and conversion goes
    // on. Each bad line therefore gets exactly one message.
    if (line != lastBadLine) diag.Error(file, line, Unencodable(utf8.substr(i, n), cp));
    lastBadLine = line;
  }
  return ok;
}

}  // namespace

int LineOfOffset(const std::string& text, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\r') {
      ++line;
      if (i + 1 < offset && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      ++line;
    }
  }
  return line;
}

bool IsUtf8(const std::string& text, size_t& badOffset) {
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    char32_t cp = 0;
    if (!DecodeUtf8(text, i, cp, n)) return badOffset = i, false;
  }
  return true;
}

bool IsCp932(const std::string& text, size_t& badOffset) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = At(text, i);
    if (c < 0x80 || IsKatakana932(c)) continue;
    // A lead byte without a valid second byte fails the text at the lead byte, including a lead
    // byte at the very end.
    if (IsLeadByte932(c) && i + 1 < text.size() && IsTrailByte932(At(text, i + 1))) {
      ++i;
      continue;
    }
    badOffset = i;
    return false;
  }
  return true;
}

const char* EncodingName(ScriptEncoding e) {
  switch (e) {
    case ScriptEncoding::Ascii: return "ASCII";
    case ScriptEncoding::Cp932: return "code page 932";
    case ScriptEncoding::Utf8: return "UTF-8";
    case ScriptEncoding::Utf8WithBom: return "UTF-8 with byte-order mark";
  }
  // Reached only for a value that is none of the enumerators.
  return "?";
}

std::string PrintableCp932(const std::string& cp932) {
  std::string utf8;
  // If the conversion fails, every non-ASCII byte is printed as "?", so even a text that is not
  // valid code page 932 can be shown.
  if (Cp932ToUtf8(cp932, utf8)) return utf8;
  std::string ascii;
  for (char c : cp932) ascii += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return ascii;
}

bool ConvertScript(const std::string& raw, const std::string& file, Diagnostics& diag, ScriptText& out) {
  out = ScriptText();
  // Either UTF-16 byte-order mark, FF FE or FE FF, is refused with its own message before any byte
  // test runs.
  if (raw.size() >= 2 && ((At(raw, 0) == 0xFF && At(raw, 1) == 0xFE) || (At(raw, 0) == 0xFE && At(raw, 1) == 0xFF))) {
    diag.Error(file, 1, "the script is UTF-16; save it as UTF-8 or as code page 932 (Shift-JIS)");
    return false;
  }
  size_t bad = 0;
  if (raw.compare(0, 3, kBom) == 0) {
    out.encoding = ScriptEncoding::Utf8WithBom;
    // The whole text, mark included, is validated; the mark is itself valid UTF-8. Conversion then
    // starts after the mark's three bytes.
    if (!IsUtf8(raw, bad)) {
      diag.Error(file, LineOfOffset(raw, bad), "invalid UTF-8 (the file starts with a UTF-8 byte-order mark)");
      return false;
    }
    return ConvertUtf8(raw, 3, file, diag, out.cp932);
  }
  if (AllAscii(raw)) {
    out.encoding = ScriptEncoding::Ascii;
    out.cp932 = raw;
    return true;
  }
  if (IsUtf8(raw, bad)) {
    out.encoding = ScriptEncoding::Utf8;
    return ConvertUtf8(raw, 0, file, diag, out.cp932);
  }
  if (IsCp932(raw, bad)) {
    out.encoding = ScriptEncoding::Cp932;
    out.cp932 = raw;
    return true;
  }
  // When both tests have failed, bad holds IsCp932's offset because it was written last. The
  // message therefore names the byte where code page 932 reading broke.
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", At(raw, bad));
  diag.Error(file, LineOfOffset(raw, bad),
             std::string("neither UTF-8 nor code page 932 (Shift-JIS): byte ") + byte + " cannot start a character here");
  return false;
}

}  // namespace pack
