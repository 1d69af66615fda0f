// Shortcuts in the Programs menu folders of the prefix, as a product's set-up would
// leave them: what target directory detection looks for.
#pragma once

#include <string>

namespace driver {

// folderKind: "programs" (the user's) or "common-programs" (all users').
// relativePath: below that folder, with "\" between names; folders are created.
// Returns false with a message on failure.
bool MakeProgramsShortcut(const std::wstring& folderKind, const std::wstring& relativePath,
                          const std::wstring& target, std::string* error);

}  // namespace driver
