// Proof before shipping: the installer's own engine, run on a simulated
// machine, applies an installer's payloads and update parts to the old
// version of the product, and what it leaves is held against the new one,
// file by file and folder by folder. Only what the patch names is loaded
// from the old version: the engine touches nothing else, and every other
// file must already be the same in both versions.
#pragma once
#include <string>
#include <vector>

#include "package/payload/PayloadStorage.h"
#include "package/UpdateScript.h"
#include "tools/pack/package/Diagnostics.h"

namespace pack {

struct PlannedPatch {
  std::vector<std::string> entries;   // by payload number, code page 932; "" for an empty entry
  std::vector<std::string> payloads;  // the payload resources' bytes, by number
  bool recorded = false;              // the payload record was there
  std::vector<package::PayloadStorage> storage;
  package::UpdateScript update;
};

// Each difference between the engine's result and newDir, one line each
// naming the file or folder; none when the result is the new version
// exactly. Raises IoError when a folder cannot be read.
std::vector<std::string> CheckPlan(const PlannedPatch& patch, const std::string& oldDir, const std::string& newDir,
                                   Diagnostics& diag);

}  // namespace pack
