// Text and path functions. Every text is a byte string in code page 932:
// lengths and positions count bytes, and the double-byte rule uses the code
// page 932 lead bytes whatever the system's own code page is.
#pragma once
#include <cstdint>
#include <string>

enum TMbcsByteType { mbSingleByte, mbLeadByte, mbTrailByte };

bool IsLeadByte932(unsigned char c);

// Removes every byte of value 0x20 or less from both ends. The full-width
// space (0x81 0x40) is not a blank.
std::string Trim(const std::string& s);

// 0 when equal ignoring ASCII letter case; negative/positive like strcmp.
// The second byte of a double-byte character is never folded, so two kanji
// whose trail bytes differ only by ASCII case stay distinct.
int AnsiCompareText(const std::string& a, const std::string& b);

// Replace-all, case-sensitive, left to right, resuming after each
// replacement so inserted text is not looked at again.
std::string StringReplaceAll(const std::string& s, const std::string& from, const std::string& to);

// Decimal with optional sign, or hexadecimal after "$", "x" or "0x", after
// optional leading spaces; anything else, or overflow of 32 bits, gives def.
int32_t StrToIntDef(const std::string& s, int32_t def);

// Kind of the byte at position `index` (1-based) of s.
TMbcsByteType ByteType(const std::string& s, size_t index);

// True when s ends in a "\" that is a character of its own.
bool EndsWithPathDelimiter(const std::string& s);
std::string IncludeTrailingPathDelimiter(const std::string& s);
// Everything up to and including the last "\" or ":" of its own; empty if none.
std::string ExtractFilePath(const std::string& s);

std::string IntToStr(long long v);
