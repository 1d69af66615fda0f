// Output file names from "%OutFiles": the installer joins each one to the
// target folder and writes there, so an entry must stay inside that folder and
// be a name Windows can create as given. "\" separates folders ("/" is taken
// as a separator too, as Windows does); the second byte of a double-byte
// character is never a separator.
#pragma once
#include <string>
#include <vector>

namespace pack {

// Why the entry is not a safe relative file name, or empty when it is.
std::string UnsafeEntryReason(const std::string& cp932Entry);

// The entry's folder and file names, split at the separators.
std::vector<std::string> EntryComponents(const std::string& cp932Entry);

// The same entry for every spelling Windows takes for the same file: "/" as
// "\", ASCII letters in upper case.
std::string EntryKey(const std::string& cp932Entry);

}  // namespace pack
