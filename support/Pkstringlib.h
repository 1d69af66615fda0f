// Cutting a text into pieces at delimiter bytes. A run in double quotes is
// never cut, and a byte of a double-byte character is never a delimiter, so a
// code page 932 character whose second byte is 0x5C survives a cut at "\".
#pragma once
#include <string>

#include "platform/Classes.h"

// Clears list, keeps the non-empty pieces, and returns how many pieces there
// were before the empty ones were dropped.
int SplitString(const std::string& text, const std::string& delimiters, TStringList& list);
// Appends every piece, empty ones included, after what list holds already;
// returns how many it appended.
int SplitTokens(const std::string& text, const std::string& delimiters, TStringList& list);
// Deletes every line of length 0; a line of blanks stays.
void RemoveEmptyLines(TStringList& list);
