#include "locator/Tpkfile.h"

#include <cstring>
#include <memory>

#include "platform/Files.h"
#include "platform/Shell.h"
#include "platform/SysUtils.h"
#include "support/Tpkregistry.h"

namespace {

// Where the Programs folders are recorded when the shell cannot name them.
// Both are the current user's: the all-users location falls back on the
// user's "User Shell Folders" entry, which holds environment references.
const char kUserProgramsValue[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\Programs";
const char kCommonProgramsFallbackValue[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders\\Programs";

const uint32_t kPathBufferSize = 260;
const uint32_t kStorageRead = 0;

}  // namespace

bool TpkFile::FindProgramsShortcut(std::string linkPath, std::string& shortcutPath) {
  std::string candidate;
  bool found = LookInProgramsFolder(csidlPrograms, kUserProgramsValue, linkPath, candidate);
  if (!found) found = LookInProgramsFolder(csidlCommonPrograms, kCommonProgramsFallbackValue, linkPath, candidate);
  if (found) shortcutPath = candidate;
  return found;
}

// candidate carries over from one folder to the next: a folder that was not
// found leaves it as it was, and it is delivered only when the file exists.
bool TpkFile::LookInProgramsFolder(int folder, const char* fallbackValue, const std::string& linkPath,
                                   std::string& candidate) {
  bool found = GetSpecialFolderPath(folder, candidate);
  if (!found) {
    found = TpkRegistry().ReadValueByPath(fallbackValue, candidate);
    // Expanded even after a failed read; that text is never delivered.
    ExpandEnvironment(candidate);
  }
  // An empty link path names the folder itself, never a shortcut file.
  if (!found || linkPath.empty()) return false;
  candidate = IncludeTrailingPathDelimiter(candidate) + linkPath;
  return FileExists(candidate);
}

bool TpkFile::GetSpecialFolderPath(int folder, std::string& path) {
  std::string named;
  if (!ShellFolderPath(folder, named)) return false;
  path = named;
  return true;
}

bool TpkFile::ExpandEnvironment(std::string& path) {
  uint32_t size = kPathBufferSize;
  std::unique_ptr<char[]> buffer(new char[size]());
  uint32_t needed = ExpandEnvironmentText(path, buffer.get(), size);
  if (needed > size) {
    // One byte more than the reported need.
    size = needed + 1;
    buffer.reset(new char[size]());
    needed = ExpandEnvironmentText(path, buffer.get(), size);
  }
  // Still too small means the environment grew between the two calls; the
  // buffer then holds nothing that can be used.
  if (needed == 0 || needed > size) return false;
  path.assign(buffer.get(), strnlen(buffer.get(), size));
  return true;
}

bool TpkFile::ResolveShortcut(const std::string& shortcutPath, std::string& target) {
  TComScope com;
  // Declared after the scope, so released before COM is uninitialised.
  TShellLink link;
  if (!link.Created() || !LoadPersistFile(link, shortcutPath, kStorageRead)) return false;
  std::string stored;
  if (!link.GetPath(stored)) return false;
  target = stored;
  return true;
}

bool TpkFile::LoadPersistFile(TShellLink& link, const std::string& path, uint32_t mode) {
  return link.LoadFromFile(path, mode);
}
