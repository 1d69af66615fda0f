// The patch package: what the packer writes into the installer's resources and
// what the installer reads back. One header for both, so the names cannot drift.
//
//   type "TEXT"  name "RESOURCE_SCRIPT"      the script, code page 932
//   type "BMP"   name "RESOURCE_BACKGROUND"  a whole .bmp file, 600 x 300
//   type "BIN"   name "RESOURCE_FILE<n>"     payload n, for entry n of "%OutFiles"
//                                            (decimal, no leading zeros; an
//                                            empty entry has no payload)
//   type "BIN"   name "RESOURCE_SUMS"        the size and CRC-32 of every
//                                            payload (layout below)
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

// The payload sums: what the packer measured of each payload, so that the
// installer finds a damaged one (a flipped bit, a download "repaired" on the
// way) while it stages it, before any target changes. One record, every
// field little-endian whatever the machine, payload n in slot n:
//
//   offset      size
//   +0          4     magic "PSUM"
//   +4          4     version: 1
//   +8          4     s, the number of slots: one more than the highest
//                     payload number, 0 when there is no payload
//   +12         12*s  slot n:
//                       +0  4  1: payload n is packed
//                              0: entry n is empty, and so are the other two
//                       +4  4  the payload's size in bytes
//                       +8  4  the CRC-32 of its bytes (platform/Crc32.h)
//   +12+12*s    4     the CRC-32 of the record's bytes before this field
//
// Anything else is a malformed record: another size, magic or version, a
// slot state other than 0 and 1, or a record checksum that does not match.
// A package without the record (an older packer's, or one linked by hand) is
// written unchecked; one with a malformed record is not written at all.
inline constexpr char kSumsType[] = "BIN";
inline constexpr char kSumsName[] = "RESOURCE_SUMS";

namespace sums {

// The fields as bytes, so that the structures have neither padding nor an
// alignment of their own and the layout above is all there is to them.
using Field = unsigned char[4];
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
struct Trailer {
  Field crc;
};
static_assert(sizeof(Header) == 12 && offsetof(Header, version) == 4 && offsetof(Header, slots) == 8);
static_assert(sizeof(Slot) == 12 && offsetof(Slot, size) == 4 && offsetof(Slot, crc) == 8);
static_assert(sizeof(Trailer) == 4);

inline constexpr unsigned char kMagic[4] = {'P', 'S', 'U', 'M'};
inline constexpr uint32_t kVersion = 1;

}  // namespace sums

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
