// What the installer believes of what it finds in the product's folder as its
// own work. The folder may be writable by every user and the installer runs
// elevated, so a journal or folder of its own is believed only while the file
// system shows that nobody but the machine's own accounts could have made or
// changed it, never for anything it says of itself: the trusted accounts are
// the system, the administrators, and whoever the volume shows as the owner
// of a file this run makes as it makes its own (on Windows the
// administrators; under Wine its user). A volume that keeps no owners or
// access lists (FAT, exFAT) lets every user change everything anyway: there
// only a second name is refused, so that the journal acts on its own folder.
// Judged from what the volume shows when it is asked, never from a journal.
#pragma once
#include "platform/FileOps.h"

class TTrust {
public:
  // probe: what the volume shows of a file made as the patch makes its own.
  explicit TTrust(Guard probe) : FProbe(std::move(probe)) {}

  // Whether what a handle shows could only be the installer's own work.
  bool Vouches(const Guard& g) const;

private:
  bool Trusted(const std::string& account) const;

  Guard FProbe;
};

// Whether a replaced file's access list may pass to its replacement: only
// one set by the machine's own accounts. A user who planted the file at the
// name a patch adds would otherwise choose who may change the new one.
bool CarriesRights(const FileTraits& traits);
