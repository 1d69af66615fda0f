// The patch package: what the packer writes into the installer's resources and
// what the installer reads back. One header for both, so the names cannot drift.
//
//   type "TEXT"  name "RESOURCE_SCRIPT"      the script, code page 932
//   type "BMP"   name "RESOURCE_BACKGROUND"  a whole .bmp file, 600 x 300
//   type "BIN"   name "RESOURCE_FILE<n>"     payload n, for entry n of "%OutFiles"
//                                            (decimal, no leading zeros; an
//                                            empty entry has no payload)
//   type "BIN"   name "RESOURCE_SUMS"        how every payload is stored, and
//                                            the size and sums of the file it
//                                            installs (layout below)
//
// All of them string-named, of string type, language-neutral (0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace package {

inline constexpr char kScriptType[] = "TEXT";
inline constexpr char kScriptName[] = "RESOURCE_SCRIPT";
inline constexpr char kBackgroundType[] = "BMP";
inline constexpr char kBackgroundName[] = "RESOURCE_BACKGROUND";
inline constexpr char kPayloadType[] = "BIN";
inline constexpr char kPayloadPrefix[] = "RESOURCE_FILE";
inline constexpr unsigned short kLanguageNeutral = 0;

inline constexpr int kBackgroundWidth = 600;
inline constexpr int kBackgroundHeight = 300;

// Script keys the installer reads.
inline constexpr char kKeyCaption[] = "*Caption";
inline constexpr char kKeyGameTitle[] = "*GameTitle";
inline constexpr char kKeyPatchType[] = "*PatchType";
inline constexpr char kKeyLinkPath[] = "*LinkPath";
inline constexpr char kSectionOutFiles[] = "%OutFiles";
inline constexpr char kSectionEnd[] = "%%";
// What makes a package a whole update from one version to the next; a script
// without them patches as one made before them (package/UpdateScript.h).
inline constexpr char kSectionNewFolders[] = "%NewFolders";
inline constexpr char kSectionRemoveFiles[] = "%RemoveFiles";
inline constexpr char kSectionRemoveFolders[] = "%RemoveFolders";
inline constexpr char kSectionProductFiles[] = "%ProductFiles";
inline constexpr char kKeyProductRoot[] = "*ProductRoot";

// The patch type that writes the payload files.
inline constexpr int kPatchTypeResource = 1;

// Every package resource is named with this prefix under one of the three
// package types; writing a new package removes all of them first, so no
// payload of an earlier package survives under a number the new one skips.
inline constexpr char kPackageNamePrefix[] = "RESOURCE_";

// The 32-bit installer maps its whole image into a 2 GiB address space next to
// its heap and DLLs, so a larger image fails to load on some systems.
inline constexpr unsigned long long kMaxInstallerBytesI686 = 1ull << 30;

inline std::string PayloadName(int index) { return kPayloadPrefix + std::to_string(index); }

// The payload record: what the packer measured of each payload, so that the
// installer finds a damaged one (a flipped bit, a download "repaired" on the
// way) while it stages it, before any target changes; and, from version 2,
// how each payload is stored. One record, every field little-endian whatever
// the machine, payload n in slot n:
//
//   offset      size
//   +0          4     magic "PSUM"
//   +4          4     version: 1 or 2
//   +8          4     s, the number of slots: one more than the highest
//                     payload number, 0 when there is no payload
//   +12         k*s   slot n, k bytes each (12 in version 1, 84 in version 2)
//   +12+k*s     4     the CRC-32 of the record's bytes before this field
//
// A version 1 slot (written by the packers before compression; every payload
// is stored as it is):
//   +0  4  1: payload n is packed
//          0: entry n is empty, and so are the other two
//   +4  4  the payload's size in bytes
//   +8  4  the CRC-32 of its bytes (platform/Crc32.h)
//
// A version 2 slot:
//   +0  4  how payload n is stored (Method below); 0: entry n is empty, and
//          every other field of the slot is 0
//   +4  4  stored size: the size of the payload resource
//   +8  4  final size: the size of the file entry n installs
//   +12 4  the CRC-32 of the final file
//   +16 32 the SHA-256 of the final file (platform/Sha256.h)
//   +48 4  a delta's old size: the size of the file it is made against;
//          0 for any other method
//   +52 32 a delta's old digest: that file's SHA-256; 0 for any other method
//
// Anything else is a malformed record: another size, magic or version, a
// slot method that is not listed, a raw slot whose two sizes differ, old
// fields set for a method other than a delta, a delta beyond kMaxDeltaFileBytes,
// a slot the same as one that is not an earlier raw or whole-file frame of the
// same file, or a record checksum that does not match. A package without the record (an
// older packer's, or one linked by hand) is written unchecked; one with a
// malformed record is not written at all. An installer that knows version 1
// only refuses version 2 as malformed, and so never writes a compressed
// payload as it stands.
inline constexpr char kSumsType[] = "BIN";
inline constexpr char kSumsName[] = "RESOURCE_SUMS";

namespace sums {

// The fields as bytes, so that the structures have neither padding nor an
// alignment of their own and the layout above is all there is to them.
using Field = unsigned char[4];
using Digest = unsigned char[32];
struct Header {
  Field magic;
  Field version;
  Field slots;
};
struct Slot {
  Field packed;
  Field size;
  Field crc;
};
struct SlotV2 {
  Field method;
  Field storedSize;
  Field finalSize;
  Field finalCrc;
  Digest finalDigest;
  Field oldSize;
  Digest oldDigest;
};
struct Trailer {
  Field crc;
};
static_assert(sizeof(Header) == 12 && offsetof(Header, version) == 4 && offsetof(Header, slots) == 8);
static_assert(sizeof(Slot) == 12 && offsetof(Slot, size) == 4 && offsetof(Slot, crc) == 8);
static_assert(sizeof(SlotV2) == 84 && offsetof(SlotV2, storedSize) == 4 && offsetof(SlotV2, finalSize) == 8 &&
              offsetof(SlotV2, finalCrc) == 12 && offsetof(SlotV2, finalDigest) == 16 &&
              offsetof(SlotV2, oldSize) == 48 && offsetof(SlotV2, oldDigest) == 52);
static_assert(sizeof(Trailer) == 4);

inline constexpr unsigned char kMagic[4] = {'P', 'S', 'U', 'M'};
inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kVersionStorage = 2;

}  // namespace sums

// How a payload is stored (a version 2 slot's first field).
enum class Method : uint32_t {
  Empty = 0,      // the entry is empty: no payload
  Raw = 1,        // the file's bytes as they are
  Zstd = 2,       // one zstd frame of the whole file, window at most kMaxFrameWindowLog
  ZstdDelta = 3,  // one zstd frame made with the old file as its prefix
  // The same file as an earlier payload's, which is stored once: no resource
  // of its own, and its stored size is that payload's number. That payload
  // is raw or a whole-file frame (a delta's bytes depend on its own target).
  Same = 4,
  // The new file as pieces of the old one with differences added, and the
  // bytes between them (package/payload/DiffDecoder.h draws its layout):
  // what a rebuilt program needs, whose code moved and whose addresses all
  // changed by the same few amounts. Old size and digest as for ZstdDelta.
  Diff = 5,
  // One zstd frame, as Zstd, of the file as the x86 branch converter encodes
  // it (package/payload/BranchFilter.h): for programs and libraries, whose
  // calls then compress better.
  ZstdX86 = 6,
};

// The method listed last: a slot naming a later one is malformed.
inline constexpr Method kLastMethod = Method::ZstdX86;

// Whether a payload is one frame of the whole file.
constexpr bool IsWholeFrame(Method m) { return m == Method::Zstd || m == Method::ZstdX86; }

// Whether a payload is made against the old file the product has now.
constexpr bool IsDelta(Method m) { return m == Method::ZstdDelta || m == Method::Diff; }

// A whole-file frame is decoded through a window of its own, which the
// installer holds in memory beside everything else: 8 MiB.
inline constexpr int kMaxFrameWindowLog = 23;
// A delta is decoded with the old file and the new one mapped into the
// installer's address space at once, which for the 32-bit installer is 2 GiB
// beside an image of up to 1 GiB (kMaxInstallerBytesI686): each of the two at
// most 256 MiB. A larger file travels as a whole-file frame.
inline constexpr uint64_t kMaxDeltaFileBytes = 256ull << 20;
// A delta's matches reach back over the new file and the whole old one.
inline constexpr int kMaxDeltaWindowLog = 29;
static_assert(2 * kMaxDeltaFileBytes <= 1ull << kMaxDeltaWindowLog);
// A diff is decoded a chunk at a time, the chunk's streams held in memory:
// at most this much of the new file a chunk, and this much of steps.
inline constexpr size_t kDiffChunkBytes = 4u << 20;
inline constexpr size_t kDiffControlBytes = 1u << 20;

namespace detail {
constexpr bool StartsWith(const char* text, const char* prefix) {
  return *prefix == '\0' || (*text == *prefix && StartsWith(text + 1, prefix + 1));
}
}  // namespace detail
// Packing again must remove the record with the rest of the package (a name
// with the package prefix under a package type), and no payload number may
// ever name it.
static_assert(detail::StartsWith(kSumsType, kPayloadType) && detail::StartsWith(kPayloadType, kSumsType));
static_assert(detail::StartsWith(kSumsName, kPackageNamePrefix) && !detail::StartsWith(kSumsName, kPayloadPrefix));

}  // namespace package
