// Reads a package folder and checks it the way the installer will read it:
// the script through TTinyCnf, the picture through the installer's bitmap
// parser, and every "%OutFiles" entry against the payload folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/package/Diagnostics.h"
#include "tools/pack/package/ScriptEncoding.h"

namespace pack {

struct PackagePaths {
  std::string script;
  std::string background;
  std::string files;
};

struct Payload {
  int index;         // the entry's number: resource "RESOURCE_FILE<index>"
  std::string path;      // on disk
  uint64_t size;
  std::string relative;  // below the payload folder, UTF-8, '/' between folders
};

struct Package {
  ScriptText script;
  std::string background;
  std::vector<Payload> payloads;
};

// Sizes beyond any real script or window picture; they keep the packer's
// memory bounded, since both are held whole.
constexpr uint64_t kMaxScriptBytes = 4u << 20;
constexpr uint64_t kMaxBackgroundBytes = 16u << 20;
// A resource's size is a 32-bit field.
constexpr uint64_t kMaxPayloadBytes = 0xFFFFFFFFull;

// Reports every problem it finds; true when none of them is an error.
bool ReadPackage(const PackagePaths& paths, Diagnostics& diag, Package& out);

}  // namespace pack
