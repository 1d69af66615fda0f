/*
 * Reads an installer's PE image and resources, then reports on the package it carries.
 * ListInstaller prints its keys, entries and script. VerifyInstaller checks the PE checksum and
 * each payload against the "RESOURCE_SUMS" record, and can also check the patch's result against
 * two folders. Installer wraps the file with its parsed headers and resource tree, and Carried is
 * built from it in a fixed order: the script, then the values read from that script, then the sums
 * record. Inspect builds both and hands them to the action, turning a NotAnInstaller into one
 * error and status 1. Verify fills a Verdict, which VerdictLines turns into the closing summary.
 */
#include "tools/pack/cli/Inspection.h"

#include "tools/pack/package/PlanCheck.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "package/PackageFormat.h"
#include "package/payload/PayloadDecoder.h"
#include "package/payload/PayloadStorage.h"
#include "package/Ttinycnf.h"
#include "package/UpdateScript.h"
#include "platform/Crc32.h"
#include "platform/Sha256.h"
#include "platform/SysUtils.h"
#include "tools/pack/os/ByteSource.h"
#include "tools/pack/package/PackageReader.h"
#include "tools/pack/payload/PayloadEncoding.h"
#include "tools/pack/pe/PeChecksum.h"
#include "tools/pack/pe/PeImage.h"
#include "tools/pack/os/Platform.h"
#include "tools/pack/pe/ResourceReader.h"
#include "tools/pack/package/ScriptEncoding.h"

namespace fs = std::filesystem;

namespace pack {
namespace {

// Resources and files are read in blocks of 1 MiB, so no whole payload is held just to sum it.
constexpr size_t kBlock = 1u << 20;
// Far above any record of a script the packer takes (4 MiB of lines).
constexpr uint64_t kMaxRecordBytes = 64u << 20;

// The checks went no further: the file is not an installer with a package.
class NotAnInstaller : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Eight lower-case hex digits with leading zeros: 0x1a2b gives "00001a2b".
std::string Hex8(uint32_t v) {
  char text[12];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// Two lower-case hex digits per byte, in the digest's byte order.
std::string Hex(const Sha256Digest& d) {
  std::string text;
  for (unsigned char byte : d) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    text += two;
  }
  return text;
}

std::string Quoted(const std::string& cp932) { return "\"" + PrintableCp932(cp932) + "\""; }

// The installer's file with its headers and resource directory read.
struct Installer {
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;
  // The file is opened by the member initializer, then the headers are read, then the resource
  // tree, which needs them.
  explicit Installer(const std::string& path) : file(path) {
    try {
      image = ReadPeImage(file);
      resources = ReadResources(image, file);
    } catch (const StubError& e) {
      // A stub that cannot be parsed becomes NotAnInstaller, so Inspect reports it as one line
      // instead of letting it escape.
      throw NotAnInstaller(std::string("not an installer that can be read: ") + e.what());
    }
  }

  // The language-neutral resource, as the packer writes it, or else the
  // first language there is.
  const ResourceData* Find(const char* type, const std::string& name) const {
    // The tree is looked up by type, then by name, then by language.
    const auto t = resources.find(ResourceKey::Name(type));
    if (t == resources.end()) return nullptr;
    const auto n = t->second.find(ResourceKey::Name(name));
    // A name present with no language under it counts as absent.
    if (n == t->second.end() || n->second.empty()) return nullptr;
    const auto neutral = n->second.find(ResourceKey::Id(package::kLanguageNeutral));
    // Falls back to the first language in the tree's own order when no neutral entry exists.
    return &(neutral != n->second.end() ? neutral : n->second.begin())->second;
  }

  std::string Read(const ResourceData& d) const {
    // The whole resource is read into memory; callers bound the size first where it matters.
    std::string bytes(d.size, '\0');
    file.ReadAt(d.offset, bytes.data(), bytes.size());
    return bytes;
  }

  template <class Take>
  void ForEachBlock(const ResourceData& d, Take take) const {
    // The buffer is no larger than the resource: a 5-byte resource takes one 5-byte read, and an
    // empty one takes no read.
    std::vector<char> block(std::min<size_t>(d.size, kBlock));
    for (uint64_t at = 0; at < d.size; at += block.size()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(d.size - at, block.size()));
      file.ReadAt(d.offset + at, block.data(), n);
      take(block.data(), n);
    }
  }

  uint32_t Crc32Of(const ResourceData& d) const {
    uint32_t crc = 0;
    // The CRC is chained from 0 across blocks, so the result is the CRC-32 of the whole resource.
    ForEachBlock(d, [&crc](const void* data, size_t n) { crc = ::Crc32(crc, data, n); });
    return crc;
  }

  // The file summed as the header's checksum field is defined: that field
  // taken as zero.
  uint32_t PeChecksumOfFile() const {
    PeChecksum sum;
    std::vector<char> block;
    const uint64_t field = image.CheckSumOffset();
    // Each block is resized to what remains, so the last one may be short.
    for (uint64_t at = 0; at < image.fileSize; at += block.size()) {
      block.resize(static_cast<size_t>(std::min<uint64_t>(image.fileSize - at, kBlock)));
      file.ReadAt(at, block.data(), block.size());
      // Zeroes the bytes of the 4-byte field that fall in this block; with the field at kBlock-2,
      // two bytes are zeroed in the first block and two in the next.
      for (uint64_t i = std::max(at, field); i < std::min(at + block.size(), field + 4); ++i)
        block[static_cast<size_t>(i - at)] = 0;
      sum.Add(block.data(), block.size());
    }
    // Finish takes the file size, which the PE checksum adds at the end.
    return sum.Finish(image.fileSize);
  }

  uint32_t PeChecksumInHeader() const {
    // Read from the copy of the headers, at the same offset that PeChecksumOfFile zeroes.
    return Get32(reinterpret_cast<const unsigned char*>(image.headers.data()) + image.CheckSumOffset());
  }

  // Every machine other than i386 is reported as x86_64.
  const char* Architecture() const { return image.machine == pe::kMachineI386 ? "i686" : "x86_64"; }

  FileSource file;
  PeImage image;
  ResourceTree resources;
};

// The package as the installer reads it at start-up.
struct Carried {
  // The order matters: the values are parsed from the script's lines, so ReadScript must fill
  // lines first.
  explicit Carried(const Installer& installer) {
    ReadScript(installer);
    ReadValues(TTinyCnf(lines));
    ReadSums(installer);
  }

  void ReadScript(const Installer& installer) {
    const ResourceData* script = installer.Find(package::kScriptType, package::kScriptName);
    // Without a script there is no package, so the checks stop here.
    if (!script) throw NotAnInstaller("it carries no package (no \"RESOURCE_SCRIPT\" resource of type \"TEXT\")");
    // The size is checked before the read, so an oversized resource is never loaded.
    if (script->size > kMaxScriptBytes) throw NotAnInstaller("its script is larger than any the packer writes");
    const std::string text = installer.Read(*script);
    lines.SetText(text.data(), text.size());
  }

  void ReadValues(const TTinyCnf& cnf) {
    hasCaption = cnf.GetValue(package::kKeyCaption, caption);
    hasGameTitle = cnf.GetValue(package::kKeyGameTitle, gameTitle);
    std::string value;
    // patchType stays 0 when the key is absent; a value that is not a number becomes
    // kPatchTypeResource.
    if (cnf.GetValue(package::kKeyPatchType, value)) patchType = StrToIntDef(value, package::kPatchTypeResource);
    hasLinkPath = cnf.GetValue(package::kKeyLinkPath, linkPath);
    hasOutFiles = cnf.GetList(package::kSectionOutFiles, outFiles);
    // An empty result means the update parts are usable; List and Verify both test updateFault
    // before using update.
    updateFault = package::ReadUpdateScript(cnf, update);
  }

  void ReadSums(const Installer& installer) {
    const ResourceData* record = installer.Find(package::kSumsType, package::kSumsName);
    if (!record) return;
    sumsRecorded = true;
    // A record above kMaxRecordBytes is not read: the decoder is given an empty string instead.
    const std::string bytes = record->size <= kMaxRecordBytes ? installer.Read(*record) : std::string();
    sumsWellFormed = package::DecodePayloadStorage(bytes.data(), bytes.size(), sums);
    // The version is read from bytes 4 to 7, and only after the decoder has accepted the record,
    // so those bytes are within the record.
    storageRecorded = sumsWellFormed && Get32(reinterpret_cast<const unsigned char*>(bytes.data()) + 4) ==
                                            package::sums::kVersionStorage;
  }

  // The record of payload n, when the record holds one.
  const package::PayloadStorage* Recorded(int n) const {
    // A slot beyond the record, or one not Packed, gives nullptr, as does a malformed record.
    const size_t slot = static_cast<size_t>(n);
    return sumsWellFormed && slot < sums.size() && sums[slot].Packed() ? &sums[slot] : nullptr;
  }

  TStringList lines;
  std::string caption, gameTitle, linkPath;
  bool hasCaption = false, hasGameTitle = false, hasLinkPath = false, hasOutFiles = false;
  int patchType = 0;
  TStringList outFiles;
  package::UpdateScript update;
  std::string updateFault;  // why the installer would refuse the update parts
  bool sumsRecorded = false, sumsWellFormed = false;
  bool storageRecorded = false;  // a record of version 2: methods and digests
  std::vector<package::PayloadStorage> sums;
};

std::string Value(bool found, const std::string& value, const char* key) {
  // A missing key is shown by name, so it is not confused with an empty value.
  return found ? PrintableCp932(value) : std::string("(no \"") + key + "\" key)";
}

std::string SumsState(const Carried& p) {
  // Without a usable record, the listing computes CRC-32s from the payloads themselves.
  if (!p.sumsRecorded) return "none recorded (CRC-32 computed here)";
  if (!p.sumsWellFormed) return "malformed record (CRC-32 computed here)";
  return p.storageRecorded ? "recorded, with how each payload is stored" : "recorded";
}

// How a payload is stored: its method, stored and final size, CRC-32.
std::string StorageText(const package::PayloadStorage& s) {
  return std::string(MethodName(s.method)) + "  " + std::to_string(s.storedSize) + " of " +
         std::to_string(s.finalSize) + " bytes  CRC-32 " + Hex8(s.finalCrc);
}

// The final file's digest and, for a delta, the old file it needs.
std::string StorageDetails(const package::PayloadStorage& s) {
  std::string text = "\n       SHA-256 " + Hex(s.finalDigest);
  // Only a delta depends on an old file, so only a delta shows the old file's size and digest.
  if (package::IsDelta(s.method))
    text += "\n       patches the old file of " + std::to_string(s.oldSize) + " bytes, SHA-256 " + Hex(s.oldDigest);
  return text;
}

// One output entry: its number, resource, size and CRC-32, and its name.
std::string EntryLine(const Installer& installer, const Carried& p, int n) {
  const std::string& entry = p.outFiles[n];
  const std::string number = "  " + std::to_string(n) + "  ";
  // An empty entry has no payload, so no resource is looked up for it.
  if (entry.empty()) return number + "(empty: no payload)";
  const std::string name = package::PayloadName(n);
  // A Same record is trusted only in a version 2 record, which records methods.
  const package::PayloadStorage* same = p.storageRecorded ? p.Recorded(n) : nullptr;
  if (same && same->method == package::Method::Same)
    return number + name + "  same as " + package::PayloadName(static_cast<int>(same->storedSize)) + "  " +
           std::to_string(same->finalSize) + " bytes  CRC-32 " + Hex8(same->finalCrc) + "  " + PrintableCp932(entry);
  const ResourceData* data = installer.Find(package::kPayloadType, name);
  if (!data) return number + name + "  missing  " + PrintableCp932(entry);
  const package::PayloadStorage* recorded = p.Recorded(n);
  if (recorded && p.storageRecorded) return number + name + "  " + StorageText(*recorded) + "  " + PrintableCp932(entry) +
                                            StorageDetails(*recorded);
  // The recorded CRC is shown when there is one; otherwise it is computed over the stored
  // resource.
  const uint32_t crc = recorded ? recorded->finalCrc : installer.Crc32Of(*data);
  return number + name + "  " + std::to_string(data->size) + " bytes  CRC-32 " + Hex8(crc) +
         (recorded || !p.sumsWellFormed ? "" : " (not recorded)") + "  " + PrintableCp932(entry);
}

// What the patch does beside writing its entries, when the script says
// anything of it: the folders it makes, the files and folders it removes,
// what proves the product's folder, and where that folder is.
void ListUpdate(const Carried& p, std::ostream& out) {
  if (!p.updateFault.empty()) {
    // With a fault, none of the update parts are listed, since the installer would use none of
    // them.
    out << "update parts: unusable, the installer refuses them: " << PrintableCp932(p.updateFault) << "\n";
    return;
  }
  const package::UpdateScript& u = p.update;
  if (u.Empty()) return;
  out << "folders to create: " << u.newFolders.size() << "\n";
  for (const std::string& folder : u.newFolders) out << "  " << PrintableCp932(folder) << "\n";
  out << "files to remove: " << u.removeFiles.size() << "\n";
  for (const package::FileProof& f : u.removeFiles)
    out << "  " << f.size << " bytes  " << PrintableCp932(f.name) << "\n       SHA-256 " << Hex(f.sha256) << "\n";
  out << "folders to remove: " << u.removeFolders.size() << "\n";
  for (const std::string& folder : u.removeFolders) out << "  " << PrintableCp932(folder) << "\n";
  out << "product files: " << u.productFiles.size() << "\n";
  for (const package::ProductFile& f : u.productFiles)
    out << "  " << PrintableCp932(f.name) << "\n       old SHA-256 " << Hex(f.oldSha256) << "\n       new SHA-256 "
        << Hex(f.newSha256) << "\n";
  std::string up;
  // Each level adds one "..": 2 gives "..\\..", 0 gives nothing and means the target's own folder.
  for (int i = 0; i < u.productRootLevels; ++i) up += i ? "\\.." : "..";
  out << "product root: "
      << (up.empty() ? std::string("the folder of the shortcut's target")
                     : up + " (" + std::to_string(u.productRootLevels) +
                           (u.productRootLevels == 1 ? " folder" : " folders") + " up from the shortcut's target)")
      << "\n";
}

void List(const std::string& path, const Installer& installer, const Carried& p, std::ostream& out) {
  out << path << ": " << installer.Architecture() << " installer\n"
      << "caption: " << Value(p.hasCaption, p.caption, package::kKeyCaption) << "\n"
      << "game title: " << Value(p.hasGameTitle, p.gameTitle, package::kKeyGameTitle) << "\n"
      << "patch type: " << p.patchType << "\n"
      << "link path: " << Value(p.hasLinkPath, p.linkPath, package::kKeyLinkPath) << "\n"
      << "payload checksums: " << SumsState(p) << "\n";
  if (!p.hasOutFiles) {
    out << "output entries: none (no \"%OutFiles\" section)\n";
  } else {
    out << "output entries: " << p.outFiles.Count() << "\n";
    // Entries are numbered from 0, the same number that names the payload resource.
    for (int n = 0; n < p.outFiles.Count(); ++n) out << EntryLine(installer, p, n) << "\n";
  }
  ListUpdate(p, out);
  out << "script:\n";
  for (int i = 0; i < p.lines.Count(); ++i) out << PrintableCp932(p.lines[i]) << "\n";
}

// The sums of a payload's final bytes, as they pass.
struct FinalSums {
  uint64_t size = 0;
  uint32_t crc = 0;
  TSha256 sha;
  // Size, CRC-32 and SHA-256 are all fed from the same bytes in one pass.
  void Add(const void* data, size_t n) {
    size += n;
    crc = ::Crc32(crc, data, n);
    sha.Add(data, n);
  }
};

// What verifying one payload came to.
// A delta whose frame is whole but whose old file the folder given with
// --from does not hold is no damage of the installer: the folder is another
// version (NotTheOld), or the new one already (AlreadyNew).
enum class Checked { Damaged, Whole, Decoded, DeltaHeader, DeltaDecoded, NotTheOld, AlreadyNew };

// The old file of entry n below fromDir, when there is one of that name.
std::string OldFileBelow(const std::string& fromDir, const std::string& entry) {
  std::string relative;
  // A name that cannot be converted gives an empty path, which ReadOldFile then reports as
  // missing.
  if (!Cp932ToUtf8(entry, relative)) return {};
  // Entries use "\" between folders; the folder path is built with '/'.
  for (char& c : relative)
    if (c == '\\') c = '/';
  return fromDir + "/" + relative;
}

// Reads the old file a delta patches from the folder into old; when the
// folder holds another file there, or none, says so against that file and
// not against the installer.
Checked ReadOldFile(const package::PayloadStorage& s, const std::string& oldPath, const std::string& what,
                    Diagnostics& diag, std::string& old) {
  std::error_code ec;
  const fs::path at = fs::u8path(oldPath);
  // A missing file, or a folder in its place, says the given folder is another version, not that
  // the installer is damaged.
  if (!fs::is_regular_file(at, ec)) {
    diag.Error(oldPath, 0, "missing: " + what + " patches the old file of " + std::to_string(s.oldSize) + " bytes here");
    return Checked::NotTheOld;
  }
  // Only a file of one of the two sizes is read: a wrong one may be of any size.
  const uint64_t size = fs::file_size(at, ec);
  // With oldSize 100 and finalSize 120, a 5 GiB file is never read, and old stays empty.
  const bool mayBeOld = !ec && size == s.oldSize, mayBeNew = !ec && size == s.finalSize;
  if (mayBeOld || mayBeNew) old = ReadAll(FileSource(oldPath));
  // The digest of an unread file is that of no bytes; it is only compared when the size matched.
  const Sha256Digest digest = Sha256(old.data(), old.size());
  // Matching the old size and digest is the one case in which the delta is decoded.
  if (mayBeOld && digest == s.oldDigest) return Checked::DeltaDecoded;
  if (mayBeNew && digest == s.finalDigest) {
    diag.Error(oldPath, 0, "already the new file that " + what + " installs, not the old one it patches");
    return Checked::AlreadyNew;
  }
  diag.Error(oldPath, 0, "not the old file that " + what + " patches: that one has " + std::to_string(s.oldSize) +
                             " bytes and SHA-256 " + Hex(s.oldDigest));
  return Checked::NotTheOld;
}

// Reports, for one payload, what does not match its record.
Checked VerifyPayload(const Installer& installer, const Carried& p, int n, const std::string& path, Diagnostics& diag,
                      const std::string& fromDir) {
  const std::string name = package::PayloadName(n);
  const std::string what = "payload " + std::to_string(n) + " (" + name + ", " + Quoted(p.outFiles[n]) + ")";
  // Reports under the installer's path with the payload's number, name and entry, and marks the
  // payload damaged.
  auto damaged = [&](const std::string& how) {
    diag.Error(path, 0, what + how);
    return Checked::Damaged;
  };
  const ResourceData* data = installer.Find(package::kPayloadType, name);
  const package::PayloadStorage* recorded = p.Recorded(n);
  // The record's reader proved it the same file as an earlier payload,
  // which is checked on its own.
  if (recorded && recorded->method == package::Method::Same)
    return data ? damaged(" is stored twice: the record says it is the same as " +
                          package::PayloadName(static_cast<int>(recorded->storedSize)))
                : Checked::Whole;
  // Every payload not recorded as Same must have its own resource.
  if (!data) return damaged(" is missing");
  if (!recorded) return damaged(" has no recorded checksum");
  // The stored size is compared before any decoding, so a truncated resource is caught cheaply.
  if (data->size != recorded->storedSize)
    return damaged(" is damaged: " + std::to_string(data->size) + " bytes, recorded " + std::to_string(recorded->storedSize));
  // A Raw payload is its final file, so it is summed block by block with no decoding.
  if (recorded->method == package::Method::Raw) {
    FinalSums sums;
    installer.ForEachBlock(*data, [&sums](const void* bytes, size_t size) { sums.Add(bytes, size); });
    if (sums.crc != recorded->finalCrc)
      return damaged(" is damaged: CRC-32 " + Hex8(sums.crc) + ", recorded " + Hex8(recorded->finalCrc));
    // The digest is compared only when the record holds one.
    if (recorded->hasDigest && sums.sha.Finish() != recorded->finalDigest)
      return damaged(" is damaged: its SHA-256 is not the recorded one");
    return Checked::Whole;
  }
  // Compressed and delta payloads are decoded from one in-memory copy.
  const std::string stored = installer.Read(*data);
  try {
    FinalSums sums;
    if (package::IsDelta(recorded->method)) {
      package::CheckDelta(recorded->method, stored.data(), stored.size(), recorded->finalSize);
      // Without --from, a delta is checked only as far as its frame and recorded size.
      if (fromDir.empty()) return Checked::DeltaHeader;
      std::string old;
      const Checked found = ReadOldFile(*recorded, OldFileBelow(fromDir, p.outFiles[n]), what, diag, old);
      // NotTheOld and AlreadyNew are passed up as they are, so the caller can tell a wrong folder
      // from a damaged installer.
      if (found != Checked::DeltaDecoded) return found;
      // The buffer has exactly the recorded final size; DecodeDelta fills it from the old file.
      std::string decoded(recorded->finalSize, '\0');
      package::DecodeDelta(recorded->method, stored.data(), stored.size(), old.data(), old.size(),
                           reinterpret_cast<unsigned char*>(decoded.data()), decoded.size());
      sums.Add(decoded.data(), decoded.size());
    } else {
      package::TPayloadStream stream(stored.data(), stored.size(), recorded->finalSize,
                                     recorded->method == package::Method::ZstdX86);
      const unsigned char* bytes;
      size_t size;
      while (stream.Next(bytes, size)) sums.Add(bytes, size);
    }
    // A decoded payload must match both its CRC-32 and its SHA-256.
    if (sums.crc != recorded->finalCrc)
      return damaged(" decodes to a damaged file: CRC-32 " + Hex8(sums.crc) + ", recorded " + Hex8(recorded->finalCrc));
    if (sums.sha.Finish() != recorded->finalDigest) return damaged(" decodes to a file whose SHA-256 is not the recorded one");
  } catch (const package::EPayloadDamaged& e) {
    // Damage found while checking or decoding a frame becomes one error naming its cause.
    return damaged(" is damaged: " + e.Why());
  }
  // Both decoded kinds are counted as decoded; a delta also counts toward those decoded against
  // the old files.
  return package::IsDelta(recorded->method) ? Checked::DeltaDecoded : Checked::Decoded;
}

// The record may hold only what the script writes: a payload more was
// recorded for another script.
void VerifyRecordAgainstScript(const Carried& p, const std::string& path, Diagnostics& diag) {
  for (size_t n = 0; n < p.sums.size(); ++n) {
    const int number = static_cast<int>(n);
    // A payload counts as written only when the script has a non-empty entry of that number.
    const bool written = p.hasOutFiles && number < p.outFiles.Count() && !p.outFiles[number].empty();
    if (p.sums[n].Packed() && !written)
      diag.Error(path, 0, "the payload checksums name payload " + std::to_string(n) + ", which no output entry writes");
  }
}

// The record is there and whole: without it no payload can be checked.
bool RecordUsable(const Carried& p, const std::string& path, Diagnostics& diag) {
  // Both faults are errors, since neither leaves any payload checkable.
  if (!p.sumsRecorded)
    diag.Error(path, 0, "no payload checksums recorded (no \"RESOURCE_SUMS\"): packed by an older pelkorpack, "
                        "or with --no-checksums; its payloads cannot be verified");
  else if (!p.sumsWellFormed)
    diag.Error(path, 0, "the payload checksums (\"RESOURCE_SUMS\") are malformed");
  return p.sumsWellFormed;
}

// The engine's result on the old version, against the new one.
int VerifyPlan(const std::string& path, const Installer& installer, const Carried& p, std::ostream& out,
               Diagnostics& diag, const std::string& fromDir, const std::string& toDir) {
  PlannedPatch patch;
  // Builds one entry and one payload per script line; empty entries and missing resources give
  // empty payload bytes.
  for (int n = 0; p.hasOutFiles && n < p.outFiles.Count(); ++n) {
    patch.entries.push_back(p.outFiles[n]);
    const package::PayloadStorage* recorded = p.Recorded(n);
    // A Same payload takes its bytes from the earlier payload whose number the record gives.
    const int stored = recorded && recorded->method == package::Method::Same ? static_cast<int>(recorded->storedSize) : n;
    const ResourceData* payload =
        p.outFiles[n].empty() ? nullptr : installer.Find(package::kPayloadType, package::PayloadName(stored));
    patch.payloads.push_back(payload ? installer.Read(*payload) : std::string());
  }
  patch.recorded = p.sumsWellFormed;
  patch.storage = p.sums;
  patch.update = p.update;
  // CheckPlan applies the patch to fromDir and returns each way the result differs from toDir.
  const std::vector<std::string> differences = CheckPlan(patch, fromDir, toDir, diag);
  for (const std::string& d : differences) diag.Error(path, 0, "applied to " + fromDir + ", " + d);
  // Status 1 when the result differs; each difference is already an error against the installer.
  if (!differences.empty()) return 1;
  out << path << ": applied to " << fromDir << " by the installer's own engine, it makes " << toDir
      << " exactly: every file, the folders it adds, the files and folders it drops\n";
  return 0;
}

int Verify(const std::string& path, const Installer& installer, const Carried& p, std::ostream& out,
           Diagnostics& diag, const std::string& fromDir, Verdict& verdict, const std::string& toDir) {
  // Only errors added during this call count toward this verdict.
  const int errorsBefore = diag.Errors();
  const uint32_t inHeader = installer.PeChecksumInHeader(), computed = installer.PeChecksumOfFile();
  // A mismatch is an error, but the payloads are still checked so one run reports everything.
  if (inHeader != computed)
    diag.Error(path, 0, "the PE checksum is " + Hex8(inHeader) + " but the file sums to " + Hex8(computed));
  if (!p.updateFault.empty())
    diag.Error(path, 0, "the installer would refuse its update parts: " + PrintableCp932(p.updateFault));
  // Counters for the summary line; they do not decide the status.
  int payloads = 0, decoded = 0, deltas = 0, oldDecoded = 0, otherFiles = 0;
  bool allNew = true;
  if (RecordUsable(p, path, diag)) {
    for (int n = 0; p.hasOutFiles && n < p.outFiles.Count(); ++n) {
      if (p.outFiles[n].empty()) continue;
      const Checked checked = VerifyPayload(installer, p, n, path, diag, fromDir);
      // These two cases blame the folder given with --from, not the installer.
      const bool other = checked == Checked::NotTheOld || checked == Checked::AlreadyNew;
      // Every payload not reported damaged counts as matching, including deltas checked only by
      // frame.
      payloads += checked != Checked::Damaged ? 1 : 0;
      decoded += checked == Checked::Decoded || checked == Checked::DeltaDecoded ? 1 : 0;
      // Deltas not decoded against an old file: without --from, or with a wrong old file there.
      deltas += checked == Checked::DeltaHeader || other ? 1 : 0;
      oldDecoded += checked == Checked::DeltaDecoded ? 1 : 0;
      if (!other) continue;
      // Only the first such entry is named in the verdict.
      if (verdict.otherFile.empty()) verdict.otherFile = PrintableCp932(p.outFiles[n]);
      // The verdict says the folder is already new only when every mismatched old file was already
      // the new one.
      allNew = allNew && checked == Checked::AlreadyNew;
      ++otherFiles;
    }
    // Runs only when the record was usable, catching records of payloads no entry writes.
    VerifyRecordAgainstScript(p, path, diag);
  }
  // Errors about a wrong old file are not damage: 3 new errors, 2 of them NotTheOld, give damaged
  // 1.
  verdict.damaged = diag.Errors() - errorsBefore - otherFiles;
  verdict.alreadyNew = otherFiles != 0 && allNew;
  // Any new error, of damage or of a wrong folder, gives status 1 with no summary line.
  if (diag.Errors() != errorsBefore) return 1;
  out << path << ": intact: " << payloads
      << (payloads == 1 ? " payload matches its recorded size and CRC-32" : " payloads match their recorded sizes and CRC-32s");
  // Digests are claimed only for a version 2 record.
  if (p.storageRecorded) out << " and SHA-256" << (payloads == 1 ? "" : "s");
  if (decoded != 0 || deltas != 0) {
    out << " (" << decoded << " decoded";
    if (oldDecoded != 0) out << ", " << oldDecoded << (oldDecoded == 1 ? " delta" : " deltas") << " against " << fromDir;
    if (deltas != 0)
      out << "; " << deltas << (deltas == 1 ? " delta" : " deltas")
          << " checked without the old files: whole frames of the recorded sizes";
    out << ")";
  }
  out << "; the PE checksum " << Hex8(computed) << " is right\n";
  // The plan is checked only when a target folder was given, and only once the installer itself is
  // intact.
  return toDir.empty() ? 0 : VerifyPlan(path, installer, p, out, diag, fromDir, toDir);
}

template <class Action>
int Inspect(const std::string& path, const std::string& shown, Diagnostics& diag, Action action) {
  try {
    // The Installer outlives the Carried built from it; exceptions other than NotAnInstaller pass
    // through to the caller.
    const Installer installer(path);
    const Carried package(installer);
    return action(installer, package);
  } catch (const NotAnInstaller& e) {
    diag.Error(shown, 0, e.what());
    // The message is reported under the shown name, which may differ from the path that was
    // opened.
    return 1;
  }
}

}  // namespace

int ListInstaller(const std::string& path, std::ostream& out, Diagnostics& diag) {
  return Inspect(path, path, diag, [&](const Installer& installer, const Carried& p) {
    List(path, installer, p, out);
    // Listing always succeeds once the package was read.
    return 0;
  });
}

int VerifyInstaller(const VerifyRequest& r, std::ostream& out, Diagnostics& diag, Verdict& verdict) {
  // shownAs, when set, replaces the path in every message.
  const std::string& shown = r.shownAs.empty() ? r.installer : r.shownAs;
  // The verdict is reset so that no earlier call leaks into it.
  verdict = Verdict();
  const int errorsBefore = diag.Errors();
  const int status = Inspect(r.installer, shown, diag, [&](const Installer& installer, const Carried& p) {
    return Verify(shown, installer, p, out, diag, r.fromDir, verdict, r.toDir);
  });
  // A failure that Verify did not count, such as not an installer or a plan that differs, counts
  // every new error as damage: one NotAnInstaller gives 1.
  if (status != 0 && verdict.damaged == 0 && verdict.otherFile.empty()) verdict.damaged = diag.Errors() - errorsBefore;
  return status;
}

int VerifyInstaller(const std::string& path, std::ostream& out, Diagnostics& diag, const std::string& fromDir) {
  Verdict verdict;
  return VerifyInstaller({path, fromDir, "", ""}, out, diag, verdict);
}

std::string VerdictLines(const VerifyRequest& r, const Verdict& v) {
  const std::string& shown = r.shownAs.empty() ? r.installer : r.shownAs;
  std::string text;
  // The line about the folder comes first, naming the first mismatched entry.
  if (!v.otherFile.empty())
    text += "pelkorpack: " + r.fromDir +
            (v.alreadyNew ? " is already the new version that " + shown + " installs: \"" + v.otherFile +
                                "\" is the new file, not the old one it patches\n"
                          : " is not the version that " + shown + " patches: \"" + v.otherFile +
                                "\" there is not the old file its delta was made against\n");
  // The damage line is written also when there is no folder line, so the text is never empty:
  // damaged 0 with no other file gives "(0 errors)".
  if (v.damaged != 0 || text.empty())
    text += "pelkorpack: " + shown + " is not intact (" + std::to_string(v.damaged) +
            (v.damaged == 1 ? " error" : " errors") + ")\n";
  return text;
}

}  // namespace pack
