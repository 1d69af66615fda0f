// The packer's words for an output file name the installer would refuse.
#pragma once
#include <string>

#include "package/EntryName.h"

namespace pack {

using package::EntryComponents;
using package::EntryKey;

// Why the entry is not a safe relative file name, or empty when it is.
std::string UnsafeEntryReason(const std::string& cp932Entry);

}  // namespace pack
