// The script as the patch author saved it, and the code page 932 bytes the
// installer is given. The rule, in this order:
//   - a UTF-8 byte-order mark: UTF-8, converted (the mark is dropped);
//   - only ASCII bytes: stored as is (the same text in both encodings);
//   - valid UTF-8: converted;
//   - valid code page 932 (Shift-JIS with the Windows extensions): stored as is;
//   - anything else is refused.
// Japanese text in code page 932 is practically never valid UTF-8, so the order
// does not misread it. Conversion keeps every byte outside the characters it
// converts, line ends included, and refuses a character that code page 932
// cannot express instead of approximating it.
#pragma once
#include <cstddef>
#include <string>

#include "tools/pack/package/Diagnostics.h"

namespace pack {

enum class ScriptEncoding { Ascii, Cp932, Utf8, Utf8WithBom };

struct ScriptText {
  ScriptEncoding encoding = ScriptEncoding::Ascii;
  std::string cp932;
};

// Reports against `file`; false when the text cannot be stored.
bool ConvertScript(const std::string& raw, const std::string& file, Diagnostics& diag, ScriptText& out);

// The line (from 1) holding a byte, by the installer's line rule: CR, LF and
// CR LF each end one line.
int LineOfOffset(const std::string& text, size_t offset);

// Both give the offset of the first byte that breaks the encoding.
bool IsUtf8(const std::string& text, size_t& badOffset);
bool IsCp932(const std::string& text, size_t& badOffset);

const char* EncodingName(ScriptEncoding e);

// A code page 932 text of the script for a UTF-8 terminal: converted, or, when
// it is not valid code page 932, its ASCII bytes with "?" for the others.
std::string PrintableCp932(const std::string& cp932);

}  // namespace pack
