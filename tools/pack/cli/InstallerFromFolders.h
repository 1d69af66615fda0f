// pelkorpack --from OLD_DIR --to NEW_DIR: from two versions of the product
// to a verified installer in one step. The package is made as --diff makes
// it, into a folder of the packer's own beside the installer, packed with
// deltas against OLD_DIR, and the installer is checked as
// --verify --from OLD_DIR checks it before it takes its name. The package
// folder goes whatever happens: the author keeps the template, the picture
// and the two versions, from which it is made again at will.
#pragma once
#include <ostream>

#include "tools/pack/package/Diagnostics.h"
#include "tools/pack/cli/Options.h"

namespace pack {

// The exit status, as packing gives it; 1 too when the installer made does
// not verify (then no installer is written).
int MakeInstallerFromFolders(const Options& options, std::ostream& out, std::ostream& err, Diagnostics& diag);

}  // namespace pack
