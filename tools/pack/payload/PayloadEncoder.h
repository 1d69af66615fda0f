// Encodes payloads the way the installer decodes them (package/payload/PayloadDecoder.h):
// whole files as one zstd frame whose window the installer can hold, and
// deltas as one frame made with the old file as its prefix.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/pack/os/ByteSource.h"

namespace pack {

// The levels the packer takes, and its default: see tools/pack/README.md for
// the measurements behind it.
constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 22;
constexpr int kDefaultLevel = 19;

using ByteSink = std::function<void(const void* data, size_t size)>;

// Called with the bytes of the source read so far.
using ReadProgress = std::function<void(uint64_t read)>;

// One frame of the whole source, its size and checksum in it, a window of at
// most 8 MiB; handed to sink in pieces. Reads the source once, in order.
// machineCode: of the source as the x86 branch converter encodes it.
void CompressWhole(const ByteSource& source, int level, const ByteSink& sink, const ReadProgress& progress = {},
                   bool machineCode = false);

// Whether the source begins as a program or library of Windows or Linux
// does, so that converting its branches may pay.
bool LooksLikeMachineCode(const ByteSource& source);

// Whether the fastest level shrinks the source at all. One that it does not
// (an archive, a picture, a video: compressed already) no level shrinks, and
// level 19 would spend a second per 1.6 MB to find that out.
bool ShrinksAtAll(const ByteSource& source);

// One frame of now with old as its prefix, its size and checksum in it; both
// at most kMaxDeltaFileBytes.
std::string MakeDelta(const std::string& old, const std::string& now, int level);

}  // namespace pack
