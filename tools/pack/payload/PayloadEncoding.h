// Decides how each payload travels and encodes it: raw, one zstd frame, or a
// delta against the file the product has now (--from), a zstd frame with the
// old file as its prefix or a diff, whichever is smallest. Every delta is decoded again by the installer's own decoder
// against the old file before it is taken.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "package/payload/PayloadStorage.h"
#include "tools/pack/os/ByteSource.h"
#include "tools/pack/package/Diagnostics.h"
#include "tools/pack/os/OutputFile.h"
#include "tools/pack/package/PackageReader.h"
#include "tools/pack/payload/PayloadEncoder.h"

namespace pack {

struct EncodingOptions {
  bool compress = true;        // false: every payload raw (--raw)
  int level = kDefaultLevel;
  std::string fromDir;         // the product as users have it; empty: no deltas
};

struct StoredPayload {
  int index;
  package::PayloadStorage storage;
  // A raw payload's file; null when the stored bytes are in the spool.
  std::unique_ptr<ByteSource> file;
  uint64_t spoolOffset = 0;
  const ByteSource& Source(const Spool& spool) const { return file ? *file : spool.Source(); }
  uint64_t Offset() const { return file ? 0 : spoolOffset; }
};

// Encodes the payloads in their order into the spool and seals it. Reports
// what keeps the installer from being written (a delta that does not decode
// to its file, an old folder that holds none of the package's files); true
// when nothing did. progress gets the bytes of payload files read so far.
bool EncodePayloads(const std::vector<Payload>& payloads, const EncodingOptions& options, Spool& spool,
                    Diagnostics& diag, std::vector<StoredPayload>& out,
                    const std::function<void(uint64_t)>& progress = {});

const char* MethodName(package::Method method);

// Whether delta, decoded as the installer will decode it against old, gives
// exactly now: the proof every delta passes before the packer takes it.
bool DeltaProves(package::Method method, const std::string& delta, const std::string& old, const std::string& now);

}  // namespace pack
