// The shell's folder browser.
#pragma once
#include <string>

// Shows the browser modal to owner (a native window handle), rooted at root
// when given, titled title, with initialFolder preselected where the shell
// finds it. Gives the confirmed file-system folder (at most 259 bytes, code
// page 932), or empty text when the user cancelled or the choice has no path
// that code page 932 can express.
std::string BrowseForFolder(void* owner, const std::string* root, const std::string& title,
                            const std::string& initialFolder);
