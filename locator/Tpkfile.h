// Finds the product through its Start-menu shortcut: the shortcut file under
// the user's or all users' Programs folder, and the target path stored in it.
#pragma once
#include <string>

class TpkFile {
public:
  // True when a shortcut file exists at linkPath under the user's Programs
  // folder or, failing that, the all-users one; shortcutPath is written only then.
  bool FindProgramsShortcut(std::string linkPath, std::string& shortcutPath);
  // True when the file was loaded as a shortcut; target receives the stored
  // path (at most 259 bytes, empty when the link has no file-system target).
  bool ResolveShortcut(const std::string& shortcutPath, std::string& target);
  bool GetSpecialFolderPath(int folder, std::string& path);
  bool ExpandEnvironment(std::string& path);
};
