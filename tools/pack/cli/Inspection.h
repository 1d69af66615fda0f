// Looking inside a built installer, i686 or x86_64, signed or not, without
// Windows: what its package says (--list) and whether it is intact (--verify).
// Both read the package the way the installer does: the script through
// TTinyCnf, each payload by the number of its "%OutFiles" entry.
#pragma once
#include <ostream>
#include <string>

#include "tools/pack/package/Diagnostics.h"

namespace pack {

// The script decoded to UTF-8, the values the installer reads from it, and
// every output entry with its resource, size and CRC-32 (the recorded one, or
// one computed here for an installer that records none). 0 when the
// installer could be read, 1 when it is no installer with a package.
int ListInstaller(const std::string& path, std::ostream& out, Diagnostics& diag);

// Every payload against its recorded size and CRC-32, the record against the
// script, the update parts as the installer reads them, and the PE checksum
// against the file. 0 when all of it holds; otherwise 1, with an error naming
// each damaged payload.
// With fromDir (the product as users have it), every delta is decoded against
// its old file there, which must be the one the record names.
int VerifyInstaller(const std::string& path, std::ostream& out, Diagnostics& diag, const std::string& fromDir = "");

struct VerifyRequest {
  std::string installer;
  std::string fromDir;  // the product as users have it; "" for none
  // The new version: the installer's engine applies it to fromDir on a
  // simulated machine, and the result must be this folder exactly; "" for none.
  std::string toDir;
  std::string shownAs;  // the installer's name in messages, when not its path
};

// Why --verify failed. A folder given with --from that is not the version
// the deltas were made against leaves the installer intact: the errors then
// name that folder's files, and the verdict the folder.
struct Verdict {
  int damaged = 0;          // errors about the installer itself
  std::string otherFile;    // the first entry whose old file the folder lacks; "" when it has them all
  bool alreadyNew = false;  // each such file of the folder is the new one already
};

int VerifyInstaller(const VerifyRequest& request, std::ostream& out, Diagnostics& diag, Verdict& verdict);

// The closing lines of a --verify that failed, "pelkorpack: ..." each.
std::string VerdictLines(const VerifyRequest& request, const Verdict& verdict);

}  // namespace pack
