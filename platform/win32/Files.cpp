/*
 * Tells whether a path names an existing non-folder, asking Windows for its attributes after
 * Widen932.
 */
#include "platform/Files.h"

#include <windows.h>

#include "platform/win32/WideText932.h"

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(Widen932(path).c_str());
  // Unreadable attributes, such as a missing path, count as no file.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
