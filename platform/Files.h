// Files of the target machine.
#pragma once
#include <string>

// True when an entry of that name exists and is not a folder.
bool FileExists(const std::string& path);
