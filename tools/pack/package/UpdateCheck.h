// The update parts of a package's script (package/UpdateScript.h), checked
// when it is packed: each one as the installer will read it, and all of them
// against each other and "%OutFiles", so that a plan the installer could not
// carry out (a file both written and removed, a removed file in a folder the
// old version never had) is refused here and not met on a user's machine.
#pragma once
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "tools/pack/package/Diagnostics.h"

class TTinyCnf;

namespace pack {

// The index of the first line equal to key (case ignored), the one TTinyCnf
// finds; -1 when there is none.
int KeyLine(const TStringList& lines, const std::string& key);

// An entry of the script where it stands.
struct ScriptEntry {
  std::string name;  // code page 932, as read
  int line;          // from 1
};

// written: the "%OutFiles" entries that are safe names. Reports against
// file, at the line of the entry at fault.
void CheckUpdateParts(const std::string& file, const TStringList& lines, const TTinyCnf& cnf,
                      const std::vector<ScriptEntry>& written, Diagnostics& diag);

}  // namespace pack
