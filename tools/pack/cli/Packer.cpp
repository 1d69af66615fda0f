/*
 * Turns the packer's command line into an exit status. Run parses the options and resolves paths
 * only when packing, then picks one action: help, version, listing or verifying an installer,
 * making a package folder, building from two product folders, or packing. Packing gathers
 * everything in a Job: the package read from its folder, the stub, the payloads, and the resource
 * tree built from them. The payloads are either encoded into the spool or kept as open files.
 * Write lays the tree into the stub's PE image through a temporary output file, which is checked
 * and only then renamed to its final name. The Job must outlive the write, since the resources
 * refer to its spool and files.
 */
#include "tools/pack/cli/Packer.h"

#include <map>

#include <algorithm>
#include <memory>

#include "package/PackageFormat.h"
#include "package/payload/PayloadStorage.h"
#include "tools/pack/package/Diagnostics.h"
#include "tools/pack/pe/ImageWriter.h"
#include "tools/pack/cli/InstallerFromFolders.h"
#include "tools/pack/cli/Inspection.h"
#include "tools/pack/cli/Options.h"
#include "tools/pack/package/PackageFromFolders.h"
#include "tools/pack/package/PackageReader.h"
#include "tools/pack/payload/PayloadEncoding.h"
#include "tools/pack/os/PayloadSource.h"
#include "tools/pack/os/Platform.h"
#include "tools/pack/cli/Progress.h"
#include "tools/pack/pe/ResourceReader.h"
#include "tools/pack/pe/Stubs.h"

#ifndef PELKOR_VERSION
#define PELKOR_VERSION "unknown"
#endif

namespace pack {
namespace {

constexpr uint64_t kMiB = 1u << 20;

// Plural(1, "error") gives "1 error"; Plural(0, "error") and Plural(2, "error") give "0 errors"
// and "2 errors".
std::string Plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// The file version in an installer's own version block, read from the block
// itself rather than taken from this build's settings: --version then shows
// what a user's installer will report, even for installers taken in from
// another build (PELKOR_STUB_I686 / PELKOR_STUB_X86_64).
std::string StubFileVersion(const unsigned char* data, size_t size) {
  constexpr uint16_t kVersionType = 16;
  constexpr uint32_t kFixedInfoSignature = 0xFEEF04BDu;
  try {
    const MemorySource source(data, size, "built-in installer");
    const ResourceTree tree = ReadResources(ReadPeImage(source), source);
    // Only the first name and the first language under the version type are read; the emptiness
    // checks keep begin() from being dereferenced on an empty level.
    const auto type = tree.find(ResourceKey::Id(kVersionType));
    if (type == tree.end() || type->second.empty() || type->second.begin()->second.empty())
      return "no version block";
    const ResourceData& leaf = type->second.begin()->second.begin()->second;
    std::string block(leaf.size, '\0');
    leaf.source->ReadAt(leaf.offset, block.data(), block.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    // The fixed part follows the block's UTF-16 key and padding; its
    // signature stands on a 4-byte boundary, the file version 8 bytes on.
    for (size_t at = 0; at + 16 <= block.size(); at += 4) {
      if (Get32(bytes + at) != kFixedInfoSignature) continue;
      const uint32_t high = Get32(bytes + at + 8), low = Get32(bytes + at + 12);
      return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) +
             "." + std::to_string(low & 0xFFFF);
    }
    return "no file version";
  } catch (const std::exception&) {
    return "unreadable";
  }
}

std::string VersionText() {
  std::string text = std::string("pelkorpack ") + PELKOR_VERSION + "\nbuilt-in installers:";
  // Both architectures are listed, so a build lacking one still reports "not built in" rather than
  // failing.
  for (StubArch arch : {StubArch::I686, StubArch::X86_64}) {
    const unsigned char* data;
    size_t size;
    text += std::string("\n  ") + ArchName(arch) + ": " +
            (BuiltInStub(arch, data, size)
                 ? "file version " + StubFileVersion(data, size) + ", " + std::to_string(size) + " bytes"
                 : "not built in");
  }
  return text + "\n";
}

// The stub as a source of bytes: a built-in installer or a file.
std::unique_ptr<ByteSource> OpenStub(const Options& options, Diagnostics& diag) {
  // A --stub file takes precedence over the built-in stubs, and --arch plays no part in that case;
  // a null result tells the caller to exit with the usage status.
  if (!options.stub.empty()) {
    try {
      return std::make_unique<FileSource>(options.stub);
    } catch (const IoError& e) {
      diag.Error(e.Path(), 0, e.Detail());
      return nullptr;
    }
  }
  const unsigned char* data;
  size_t size;
  if (!BuiltInStub(options.arch, data, size)) {
    diag.Error(std::string("this pelkorpack was built without the ") + ArchName(options.arch) +
               " installer; give one with --stub FILE");
    return nullptr;
  }
  return std::make_unique<MemorySource>(data, size, std::string("built-in ") + ArchName(options.arch) + " installer");
}

// Everything the output refers to, kept alive until it is written.
struct Job {
  // The spool creates no file until the first encoded payload is appended to it.
  explicit Job(const std::string& output) : spool(output) {}
  Package package;
  std::unique_ptr<ByteSource> stub;
  PeImage image;
  Spool spool;
  std::vector<StoredPayload> stored;                  // encoded before the layout
  std::vector<std::unique_ptr<PayloadSource>> files;  // or else taken as they are, summed as they are copied
  ResourceTree resources;
};

std::vector<package::PayloadStorage> RecordSlots(const Job& job) {
  size_t slots = 0;
  // One slot for every index up to the highest one used: payloads with indices 0 and 4 give five
  // slots, with 1 to 3 left default.
  for (const Payload& p : job.package.payloads) slots = std::max(slots, static_cast<size_t>(p.index) + 1);
  return std::vector<package::PayloadStorage>(slots);
}

// The record of encoded payloads is known before anything is written; that of
// payloads taken as they are only once they are: it sorts after them
// ("RESOURCE_SUMS" after "RESOURCE_FILE..."), so each is summed as it is
// copied and never read twice.
ResourceData PayloadRecord(const Job& job) {
  std::vector<package::PayloadStorage> record = RecordSlots(job);
  for (const StoredPayload& p : job.stored) record[static_cast<size_t>(p.index)] = p.storage;
  // With no raw files, every slot is known now and the record is plain bytes.
  if (job.files.empty()) return ResourceData::Bytes(package::EncodePayloadStorage(record));
  // The size is declared from the record before the raw files fill their slots; the lambda makes
  // the bytes later, when the writer reaches this resource.
  const size_t size = package::EncodePayloadStorage(record).size();
  // The lambda holds the job by reference, so the job must outlive the write; by then each file
  // has been copied and its size, CRC-32 and SHA-256 are known.
  return ResourceData::Made(static_cast<uint32_t>(size), [&job, record]() mutable {
    for (size_t i = 0; i < job.files.size(); ++i) {
      package::PayloadStorage& s = record[static_cast<size_t>(job.package.payloads[i].index)];
      s.method = package::Method::Raw;
      s.storedSize = s.finalSize = static_cast<uint32_t>(job.files[i]->Size());
      s.finalCrc = job.files[i]->Crc32();
      s.hasDigest = true;
      s.finalDigest = job.files[i]->Sha256();
    }
    return package::EncodePayloadStorage(record);
  });
}

void AddPayloads(Job& job) {
  // A payload marked Same gets no resource of its own; it shares the bytes of the first identical
  // payload.
  for (const StoredPayload& p : job.stored)
    if (p.storage.method != package::Method::Same)
      AddPackageResource(job.resources, package::kPayloadType, package::PayloadName(p.index),
                       ResourceData::Range(p.Source(job.spool), p.Offset(), p.storage.storedSize));
  // Raw files are copied from offset 0, with the size the package recorded for them.
  for (size_t i = 0; i < job.files.size(); ++i)
    AddPackageResource(job.resources, package::kPayloadType, package::PayloadName(job.package.payloads[i].index),
                       ResourceData::Range(*job.files[i], 0, static_cast<uint32_t>(job.package.payloads[i].size)));
}

void BuildResources(Job& job, bool withRecord) {
  // The tree starts from the stub's own resources, with RemovePackage applied before the script,
  // background, payloads and optional record are added.
  job.resources = ReadResources(job.image, *job.stub);
  RemovePackage(job.resources);
  AddPackageResource(job.resources, package::kScriptType, package::kScriptName,
                     ResourceData::Bytes(job.package.script.cp932));
  AddPackageResource(job.resources, package::kBackgroundType, package::kBackgroundName,
                     ResourceData::Bytes(job.package.background));
  AddPayloads(job);
  if (withRecord) AddPackageResource(job.resources, package::kSumsType, package::kSumsName, PayloadRecord(job));
}

// A file that several entries install is stored once, by the first raw or
// whole-file payload of it; a delta's bytes fit its own target alone.
void StoreIdenticalOnce(std::vector<StoredPayload>& stored) {
  // Keyed on final size and SHA-256 together; the value is the index of the first payload found
  // with that key.
  std::map<std::pair<uint32_t, Sha256Digest>, int> first;
  for (StoredPayload& p : stored) {
    package::PayloadStorage& s = p.storage;
    // Deltas are skipped, since their bytes decode only against their own old file.
    if (s.method != package::Method::Raw && !package::IsWholeFrame(s.method)) continue;
    const auto found = first.emplace(std::make_pair(s.finalSize, s.finalDigest), p.index);
    if (found.second) continue;
    // A duplicate becomes Same, and storedSize carries the index of the payload whose bytes it
    // shares: if payloads 3 and 7 are identical, 7 gets Same with storedSize 3. Its spooled bytes
    // are released.
    s.method = package::Method::Same;
    s.storedSize = static_cast<uint32_t>(found.first->second);
    p.file.reset();
  }
}

// Encodes the payloads; with --raw or --no-checksums takes them as they are.
bool StorePayloads(const Options& options, Job& job, Diagnostics& diag, std::ostream& err) {
  // Either option skips encoding: each payload becomes a source on its path and size, and
  // job.stored stays empty.
  if (!options.payloadSums || !options.compress) {
    for (const Payload& p : job.package.payloads) job.files.push_back(std::make_unique<PayloadSource>(p.path, p.size));
    return true;
  }
  uint64_t total = 0;
  for (const Payload& p : job.package.payloads) total += p.size;
  // Shown only on a terminal, and only when the payloads total at least 64 MiB.
  Progress progress(err, total, StderrIsTerminal() && total >= 64 * kMiB);
  // options.from names the old product that deltas are made against.
  const EncodingOptions encoding{options.compress, options.level, options.from};
  if (!EncodePayloads(job.package.payloads, encoding, job.spool, diag, job.stored,
                      [&progress](uint64_t done) { progress.Update(done); }))
    return false;
  StoreIdenticalOnce(job.stored);
  return true;
}

// What the payloads came to: how many of each method, and their bytes.
std::string StorageSummary(const Job& job) {
  // One counter per method number, up to kLastMethod.
  size_t count[static_cast<size_t>(package::kLastMethod) + 1] = {};
  uint64_t finalBytes = 0, storedBytes = 0;
  for (const StoredPayload& p : job.stored) {
    ++count[static_cast<size_t>(p.storage.method)];
    finalBytes += p.storage.finalSize;
    // Same entries add to the final bytes but not to the stored bytes.
    storedBytes += p.storage.method == package::Method::Same ? 0 : p.storage.storedSize;
  }
  for (const auto& file : job.files) {
    ++count[static_cast<size_t>(package::Method::Raw)];
    finalBytes += file->Size();
    storedBytes += file->Size();
  }
  std::string text = "payloads: " + std::to_string(finalBytes) + " bytes stored in " + std::to_string(storedBytes);
  // One truncated decimal: 1234 stored of 5000 final gives 1234000 / 5000 = 246, printed "24.6%";
  // with no final bytes, no percentage is printed.
  if (finalBytes != 0) text += " (" + std::to_string(storedBytes * 1000 / finalBytes / 10) + "." +
                               std::to_string(storedBytes * 1000 / finalBytes % 10) + "%)";
  text += ": ";
  const char* sep = "";
  // The methods used, in the order of the record's numbers.
  for (package::Method m : {package::Method::Raw, package::Method::Zstd, package::Method::ZstdX86,
                            package::Method::ZstdDelta, package::Method::Diff}) {
    if (count[static_cast<size_t>(m)] == 0) continue;
    text += sep + std::to_string(count[static_cast<size_t>(m)]) + " " + MethodName(m);
    sep = ", ";
  }
  // sep is still empty only when no method was counted.
  if (*sep == '\0') text += "none";
  const size_t same = count[static_cast<size_t>(package::Method::Same)];
  if (same != 0) text += ", " + std::to_string(same) + (same == 1 ? " file" : " files") + " stored once for another entry";
  return text + "\n";
}

// The 32-bit installer maps its whole image into a 2 GiB address space.
bool FitsArchitecture(const PeImage& image, const ImageWriter& writer, Diagnostics& diag) {
  // The larger of file size and mapped size is what is checked, and only for i386 images.
  const uint64_t size = std::max(writer.OutputSize(), writer.ImageSize());
  if (image.machine != pe::kMachineI386 || size <= package::kMaxInstallerBytesI686) return true;
  diag.Error("the installer would be " + std::to_string(size / kMiB) +
             " MiB; the 32-bit (i686) installer maps its whole image into memory and is limited to 1 GiB: "
             "make the package smaller or use --arch x86_64");
  return false;
}

int Write(const Options& options, Job& job, Diagnostics& diag, std::ostream& out, std::ostream& err,
          const BeforeCommit& check) {
  // Messages name the --stub path as the user gave it; otherwise they name the built-in stub's
  // source.
  const std::string stubName = options.stub.empty() ? job.stub->Name() : options.stub;
  try {
    job.image = ReadPeImage(*job.stub);
    BuildResources(job, options.payloadSums);
    const ImageWriter writer(job.image, *job.stub, job.resources);
    // Refused before any output file exists.
    if (!FitsArchitecture(job.image, writer, diag)) return kExitRefused;
    if (writer.DropsSignature())
      diag.Warning(stubName, 0, "the stub's signature is removed, since the new content would break it; sign the installer again");
    // The file is written under a temporary name beside the output; returning or throwing before
    // Commit leaves its destructor to remove it.
    OutputFile file(options.output);
    {
      // The progress line is gone before anything else is printed.
      Progress progress(err, writer.OutputSize(), StderrIsTerminal() && writer.OutputSize() >= 64 * kMiB);
      file.OnProgress([&progress](uint64_t done) { progress.Update(done); });
      writer.Write(file);
      // The handler is cleared before the progress object dies at the end of the block.
      file.OnProgress({});
    }
    // Closed before the check, so the check can open the finished file by its temporary path.
    file.Finish();
    if (check) {
      const int status = check(file.TemporaryPath());
      // A refusing check returns before Commit, so nothing takes the output's name.
      if (status != kExitOk) return status;
    }
    file.Commit();
    out << "wrote " << options.output << ": " << writer.OutputSize() << " bytes, "
        << Plural(job.package.payloads.size(), "payload") << ", script "
        << EncodingName(job.package.script.encoding)
        << (job.package.script.encoding == ScriptEncoding::Utf8 || job.package.script.encoding == ScriptEncoding::Utf8WithBom
                ? " converted to code page 932"
                : "")
        << "\n";
    // The byte summary is printed only when payloads were stored with sums.
    if (options.payloadSums) out << StorageSummary(job);
    return kExitOk;
  } catch (const StubError& e) {
    diag.Error(stubName, 0, std::string("cannot write a package into this stub: ") + e.what());
    // A stub unsuited to packing and an I/O failure give the usage status, while a too-large image
    // gives the refused status.
    return kExitUsage;
  } catch (const ImageTooLarge& e) {
    diag.Error(e.what());
    return kExitRefused;
  } catch (const IoError& e) {
    diag.Error(e.Path(), 0, e.Detail());
    return kExitUsage;
  }
}

// Packing is the action when no other mode is asked for; only then does Run resolve the package
// paths.
bool Packs(const Options& o) { return !o.help && !o.version && !o.list && !o.verify && !o.diff && o.to.empty(); }

int Inspect(const Options& options, std::ostream& out, std::ostream& err, Diagnostics& diag) {
  try {
    // --list wins over --verify when both are given.
    if (options.list) return ListInstaller(options.installer, out, diag);
    const VerifyRequest request{options.installer, options.from, options.to, ""};
    Verdict verdict;
    const int status = VerifyInstaller(request, out, diag, verdict);
    // The verdict lines go to err only when verification fails; the request's last field is left
    // empty.
    if (status != kExitOk) err << VerdictLines(request, verdict);
    return status;
  } catch (const IoError& e) {
    diag.Error(e.Path(), 0, e.Detail());
    return kExitUsage;
  }
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Diagnostics diag(err);
  Options options;
  std::string problem;
  if (!ParseOptions(args, options, problem) || (Packs(options) && !ResolvePaths(options, problem))) {
    diag.Error(problem + " (see pelkorpack --help)");
    return kExitUsage;
  }
  // Help, then version, then inspection, then --diff, then --to, then packing: the first one asked
  // for wins.
  if (options.help) return out << HelpText(), kExitOk;
  if (options.version) return out << VersionText(), kExitOk;
  if (options.list || options.verify) return Inspect(options, out, err, diag);
  if (options.diff) return MakePackageFromFolders({options.oldDir, options.newDir, options.packageDir, options.script}, out, diag);
  if (!options.to.empty()) return MakeInstallerFromFolders(options, out, err, diag);
  return PackInstaller(options, out, err, diag);
}

}  // namespace

int PackInstaller(const Options& options, std::ostream& out, std::ostream& err, Diagnostics& diag,
                  const BeforeCommit& check) {
  Job job(options.output);
  // Reports the counts of errors and warnings at the moment it is called.
  auto refused = [&] {
    err << "pelkorpack: package refused (" << Plural(static_cast<size_t>(diag.Errors()), "error") << ", "
        << Plural(static_cast<size_t>(diag.Warnings()), "warning") << "); no installer written\n";
    return kExitRefused;
  };
  // A package that fails to read counts as refused (1), while a stub that fails to open counts as
  // usage (2).
  if (!ReadPackage({options.script, options.background, options.files}, diag, job.package)) return refused();
  job.stub = OpenStub(options, diag);
  if (!job.stub) return kExitUsage;
  try {
    if (!StorePayloads(options, job, diag, err)) return refused();
  } catch (const IoError& e) {
    diag.Error(e.Path(), 0, e.Detail());
    return kExitUsage;
  }
  return Write(options, job, diag, out, err, check);
}

int RunPacker(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    // Any other std::exception from any mode becomes one message and the usage status.
    return Run(args, out, err);
  } catch (const std::exception& e) {
    err << "pelkorpack: error: " << e.what() << "\n";
    return kExitUsage;
  }
}

}  // namespace pack
