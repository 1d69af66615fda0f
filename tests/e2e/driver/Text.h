// Texts of the driver: wide strings inside, UTF-8 on stdout and in files.
#pragma once

#include <string>

namespace driver {

std::string Utf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& bytes);
std::wstring FromCodePage(unsigned codePage, const std::string& bytes);

// A readable, unambiguous rendering for logs: the UTF-8 text in quotes with
// control characters escaped (\n, \t, \xNN).
std::string Quote(const std::wstring& text);

// A text argument as the tests write it. The command line only carries ASCII safely
// (Wine converts it from the Unix locale, which mangles UTF-8 under C), so:
//   @path        the content of a UTF-8 file (one trailing line end dropped)
//   @932:path    the content of a code page 932 file, decoded as the installer decodes
//   anything else  ASCII with escapes \uXXXX, \n, \t, \\ .
// Returns false and sets error when the argument cannot be read.
bool ParseTextArgument(const std::wstring& argument, std::wstring* text, std::string* error);

}  // namespace driver
