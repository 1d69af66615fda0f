// The patch package: what the packer writes into the installer's resources and
// what the installer reads back. One header for both, so the names cannot drift.
//
//   type "TEXT"  name "RESOURCE_SCRIPT"      the script, code page 932
//   type "BMP"   name "RESOURCE_BACKGROUND"  a whole .bmp file, 600 x 300
//   type "BIN"   name "RESOURCE_FILE<n>"     payload n, for entry n of "%OutFiles"
//                                            (decimal, no leading zeros; an
//                                            empty entry has no payload)
//
// All of them string-named, of string type, language-neutral (0).
#pragma once
#include <string>

#include "platform/SysUtils.h"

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

inline std::string PayloadName(int index) { return kPayloadPrefix + IntToStr(index); }

}  // namespace package
