// The one place where texts cross between code page 932 and UTF-16. The
// conversion names code page 932 explicitly, so the installer reads and shows
// its texts the same way whatever the system's own code page is.
#pragma once
#include <string>

std::wstring Widen932(const std::string& text);
// False when the system's text has a character code page 932 cannot express:
// such a path is treated as not found rather than handed on mangled.
bool Narrow932(const std::wstring& text, std::string& out);
