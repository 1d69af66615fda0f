// Finds the product through its Start-menu shortcut: the shortcut file under
// the user's or all users' Programs folder, and the target path stored in it.
#pragma once
#include <cstdint>
#include <string>

class TShellLink;

class TpkFile {
public:
  // True when a shortcut file exists at linkPath under the user's Programs
  // folder or, failing that, the all-users one; shortcutPath is written only
  // then. An empty linkPath names no file and is never found.
  bool FindProgramsShortcut(std::string linkPath, std::string& shortcutPath);
  // True when the file was loaded as a shortcut; target receives the stored
  // path, empty when the link has no file-system target. COM lives only for
  // the call.
  bool ResolveShortcut(const std::string& shortcutPath, std::string& target);
  // True when the shell names the folder with a file-system path; path is
  // written only then.
  bool GetSpecialFolderPath(int folder, std::string& path);
  // Replaces environment references in path; on false path is unchanged.
  bool ExpandEnvironment(std::string& path);
  // Loads the file into the link object; true only when the load succeeded.
  bool LoadPersistFile(TShellLink& link, const std::string& path, uint32_t mode);

private:
  bool LookInProgramsFolder(int folder, const char* fallbackValue, const std::string& linkPath,
                            std::string& candidate);
};
