// The Windows shell services that finding the product needs: special folder
// locations, environment expansion, and the shell's link object that reads
// shortcut files. Texts are code page 932.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

// Shell folder numbers, as the shell numbers them.
constexpr int csidlPrograms = 2;         // the current user's Programs menu
constexpr int csidlCommonPrograms = 23;  // the Programs menu of all users

// The file-system path of a special folder. False when the shell names no
// such folder, names one without a file-system path, or names a path that
// code page 932 cannot express.
bool ShellFolderPath(int folder, std::string& path);

// Expands environment references such as %USERPROFILE% in source, the way
// the system's expansion does: returns the number of bytes the expanded text
// needs including its NUL, or 0 on failure. buffer receives the text, ended
// by a NUL, only when that number is at most size.
uint32_t ExpandEnvironmentText(const std::string& source, char* buffer, uint32_t size);

// COM initialised on the calling thread for the lifetime of the scope.
class TComScope {
public:
  TComScope();
  ~TComScope();
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

private:
  bool FInitialised = false;
};

// The shell's link object: one shortcut file loaded into it, and the target
// path stored there. Needs a TComScope around it.
class TShellLink {
public:
  // Creates the link object; Created() tells whether that worked.
  TShellLink();
  // Releases the link object.
  ~TShellLink();
  TShellLink(const TShellLink&) = delete;
  TShellLink& operator=(const TShellLink&) = delete;

  bool Created() const { return FLink != nullptr; }
  // Loads path through the object's persist-file interface with the given
  // storage mode. False when the file is missing, unreadable, a folder or
  // not a shortcut.
  bool LoadFromFile(const std::string& path, uint32_t mode);
  // The target path as recorded in the loaded file: not resolved against the
  // file system, and empty when the link has no file-system target. False
  // when the recorded path cannot be expressed in code page 932.
  bool GetPath(std::string& target);

  // The backend's owner of the link object.
  struct TLinkObject;

private:
  std::unique_ptr<TLinkObject> FLink;
};
