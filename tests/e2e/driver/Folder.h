// Folders of the prefix made from the Windows side, so that the shell hears of
// them: the folder browser sometimes cannot select a folder that appeared behind
// the running wineserver's back.
#pragma once

#include <string>

namespace driver {

// Creates the folder and any missing parents; an existing folder is fine.
// Returns false with a message on failure.
bool MakeFolder(const std::wstring& path, std::string* error);

}  // namespace driver
