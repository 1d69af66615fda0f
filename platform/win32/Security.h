// Owners and access lists of files and folders: those the patch gives its
// own, those a replacement takes over, and what a handle shows of them.
// Built and read with the security calls the system answers itself, so that
// no DLL beyond the ones every program has is loaded for them (the calls
// that take text or that look up accounts load others, by name).
#pragma once
#include <windows.h>

#include <vector>

#include "platform/FileOps.h"

namespace fileops {

// Owned by the administrators; only they and the system may do anything
// with it, and nothing inherited: for the journal and the probe.
std::vector<BYTE> OwnDescriptor();
// The same for a folder of the patch's own in parent, whose files take, as
// inherited rights, what parent would hand a file made in it. Empty where
// the volume keeps no rights.
std::vector<BYTE> OwnFolderDescriptor(HANDLE parent);
// What a replacement takes over, read through the handle that looked at the
// file. false, with the system's error, when its access rights are unreadable.
bool ReadTraits(HANDLE h, DWORD attributes, FileTraits& traits);
// Who may change what the handle holds.
DWORD ReadGuard(HANDLE h, Guard& out);

}  // namespace fileops
