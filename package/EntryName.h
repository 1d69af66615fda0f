// Output file names from "%OutFiles": the installer joins each one to the
// target folder and writes there, so an entry must stay inside that folder and
// be a name Windows can create as given. "\" separates folders ("/" is taken
// as a separator too, as Windows does); the second byte of a double-byte
// character is never a separator. The packer refuses what this refuses, and
// the installer, for packages made otherwise, fails on it before it writes.
#pragma once
#include <string>
#include <vector>

namespace package {

enum class EntryFault {
  None,
  NamesDrive,         // "C:..."
  Absolute,           // starts with a separator
  SplitCharacter,     // ends in the first byte of a double-byte character
  NamesFolder,        // ends with a separator
  EmptyComponent,     // two separators in a row
  Parent,             // ".."
  Current,            // "."
  ControlCharacter,
  ForbiddenCharacter,  // one of <>:"|?*
  TrailingDot,
  TrailingSpace,
  DeviceName,  // CON, NUL, COM1, ...
  OwnName,     // a part named like the installer's own files and folders
};

struct EntryCheck {
  EntryFault fault = EntryFault::None;
  std::string component;  // the folder or file name at fault
  char character = 0;     // for ForbiddenCharacter
};

// Whether the entry is a safe relative file name, and if not, why.
EntryCheck CheckEntryName(const std::string& cp932Entry);

// The entry's folder and file names, split at the separators.
std::vector<std::string> EntryComponents(const std::string& cp932Entry);

// The same entry for every spelling Windows takes for the same file: "/" as
// "\", ASCII letters in upper case.
std::string EntryKey(const std::string& cp932Entry);

// The entry's folders with "\" after each, or "" for a file in the target
// folder itself.
std::string EntryFolder(const std::string& cp932Entry);

// Every name the installer gives its own files starts with this (compared
// without regard to ASCII case), so no entry can be mistaken for one of them.
inline constexpr char kOwnNamePrefix[] = "~pelkor";
bool IsOwnName(const std::string& component);

}  // namespace package
