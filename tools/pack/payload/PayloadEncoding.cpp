#include "tools/pack/payload/PayloadEncoding.h"

#include <filesystem>

#include "package/payload/PayloadDecoder.h"
#include "tools/pack/os/PayloadSource.h"
#include "tools/pack/payload/DiffEncoder.h"

namespace fs = std::filesystem;

namespace pack {
namespace {

using package::Method;

// The old file of a payload, when the product has one at the entry's path.
std::string OldFileOf(const Payload& p, const EncodingOptions& options) {
  if (options.fromDir.empty()) return {};
  const std::string path = options.fromDir + "/" + p.relative;
  std::error_code ec;
  return fs::is_regular_file(fs::u8path(path), ec) ? path : std::string();
}

class Encoder {
public:
  Encoder(const EncodingOptions& options, Spool& spool, Diagnostics& diag, const ReadProgress& progress)
      : FOptions(options), FSpool(spool), FDiag(diag), FProgress(progress) {}

  // Where the payload being encoded starts among all payloads' bytes.
  void StartsAt(uint64_t offset) { FStart = offset; }

  StoredPayload Raw(const Payload& p, std::unique_ptr<PayloadSource> file) const {
    StoredPayload s{p.index, {}, nullptr, 0};
    s.storage.method = Method::Raw;
    s.storage.storedSize = s.storage.finalSize = static_cast<uint32_t>(p.size);
    s.storage.finalCrc = file->Crc32();
    s.storage.hasDigest = true;
    s.storage.finalDigest = file->Sha256();
    s.file = std::move(file);
    return s;
  }

  // A frame of the file in the spool, or the file itself when that is not smaller.
  StoredPayload Whole(const Payload& p) const {
    auto file = std::make_unique<PayloadSource>(p.path, p.size);
    if (!FOptions.compress || !ShrinksAtAll(*file)) return Raw(p, std::move(file));
    const uint64_t start = FSpool.Size();
    // The slow pass is the one the author waits for: it tells how far it got.
    CompressWhole(*file, FOptions.level, [this](const void* d, size_t n) { FSpool.Append(d, n); },
                  [this](uint64_t read) { if (FProgress) FProgress(FStart + read); });
    uint64_t stored = FSpool.Size() - start;
    Method method = Method::Zstd;
    if (LooksLikeMachineCode(*file) && ConvertedIsSmaller(*file, start, stored)) method = Method::ZstdX86;
    if (stored >= p.size) {
      FSpool.Rewind(start);
      return Raw(p, std::move(file));
    }
    StoredPayload s = Raw(p, std::move(file));
    s.file.reset();
    s.storage.method = method;
    s.storage.storedSize = static_cast<uint32_t>(stored);
    s.spoolOffset = start;
    return s;
  }

  // A program compressed once more with its branches converted, held in
  // memory (programs are at most a few hundred MiB): when that is smaller,
  // it takes the place of the frame at start, and stored becomes its size.
  bool ConvertedIsSmaller(const ByteSource& file, uint64_t start, uint64_t& stored) const {
    if (file.Size() > package::kMaxDeltaFileBytes) return false;
    std::string converted;
    CompressWhole(file, FOptions.level, [&converted](const void* d, size_t n) {
      converted.append(static_cast<const char*>(d), n);
    }, {}, true);
    if (converted.size() >= stored) return false;
    FSpool.Rewind(start);
    FSpool.Append(converted.data(), converted.size());
    stored = converted.size();
    return true;
  }

  // The smallest of the three against the old file, both held in memory
  // (each at most kMaxDeltaFileBytes). false when the delta fails its proof.
  bool AgainstOld(const Payload& p, const std::string& oldPath, StoredPayload& out) const {
    const std::string old = ReadAll(FileSource(oldPath));
    const std::string now = ReadAll(FileSource(p.path));
    if (now.size() != p.size) throw IoError(p.path, "the file changed size while the package was being packed");
    out = Whole(p);
    if (out.storage.finalDigest != Sha256(now.data(), now.size()))
      throw IoError(p.path, "the file changed while the package was being packed");
    Method method = Method::ZstdDelta;
    std::string delta = MakeDelta(old, now, FOptions.level);
    std::string diff = MakeDiff(old, now, FOptions.level);
    if (diff.size() < delta.size()) {
      method = Method::Diff;
      delta.swap(diff);
    }
    diff = std::string();
    if (delta.size() >= out.storage.storedSize) return true;
    if (!DeltaProves(method, delta, old, now)) {
      FDiag.Error(p.path, 0, "the delta against \"" + oldPath +
                                 "\" does not decode to this file: no installer is written with it; "
                                 "please report this as a bug of pelkorpack");
      return false;
    }
    if (!out.file) FSpool.Rewind(out.spoolOffset);
    out.file.reset();
    out.storage.method = method;
    out.storage.storedSize = static_cast<uint32_t>(delta.size());
    out.storage.oldSize = static_cast<uint32_t>(old.size());
    out.storage.oldDigest = Sha256(old.data(), old.size());
    out.spoolOffset = FSpool.Size();
    FSpool.Append(delta.data(), delta.size());
    return true;
  }

private:
  const EncodingOptions& FOptions;
  Spool& FSpool;
  Diagnostics& FDiag;
  const ReadProgress& FProgress;
  uint64_t FStart = 0;
};

bool FitsDelta(const Payload& p, const std::string& oldPath) {
  std::error_code ec;
  const uint64_t oldSize = fs::file_size(fs::u8path(oldPath), ec);
  return !ec && oldSize <= package::kMaxDeltaFileBytes && p.size <= package::kMaxDeltaFileBytes;
}

// A folder that holds none of the files is most likely not the product; one
// that holds every one of them as the package has it is the new version,
// given by mistake: every delta would be empty, and the installer would
// patch no user's folder. (A package that writes no file at all makes no
// delta: any folder will do.)
bool FromDirUsable(const std::vector<Payload>& payloads, const EncodingOptions& options, Diagnostics& diag) {
  if (options.fromDir.empty()) return true;
  std::error_code ec;
  if (!fs::is_directory(fs::u8path(options.fromDir), ec)) {
    diag.Error(options.fromDir, 0, "--from names no folder");
    return false;
  }
  if (payloads.empty()) return true;
  std::vector<const Payload*> same;
  bool any = false;
  for (const Payload& p : payloads) {
    const std::string old = OldFileOf(p, options);
    any = any || !old.empty();
    if (!old.empty() && SameBytes(FileSource(old), FileSource(p.path))) same.push_back(&p);
  }
  if (!any) {
    diag.Error(options.fromDir, 0,
               "--from: the folder holds none of the package's files at their paths; is it the product's folder?");
    return false;
  }
  if (same.size() == payloads.size()) {
    diag.Error(options.fromDir, 0, "--from: the folder is already the new version: it holds every file of the package "
                                   "as the package has it (\"" + payloads.front().relative +
                                   "\" first); give the version users have now");
    return false;
  }
  for (const Payload* p : same)
    diag.Warning(p->path, 0, "the same as \"" + options.fromDir + "/" + p->relative +
                                 "\": the installer has nothing to change in this file");
  return true;
}

}  // namespace

bool EncodePayloads(const std::vector<Payload>& payloads, const EncodingOptions& options, Spool& spool,
                    Diagnostics& diag, std::vector<StoredPayload>& out, const std::function<void(uint64_t)>& progress) {
  if (!FromDirUsable(payloads, options, diag)) return false;
  Encoder encoder(options, spool, diag, progress);
  bool proven = true;
  uint64_t read = 0;
  for (const Payload& p : payloads) {
    encoder.StartsAt(read);
    const std::string oldPath = options.compress ? OldFileOf(p, options) : std::string();
    if (!oldPath.empty() && !FitsDelta(p, oldPath)) {
      diag.Warning(p.path, 0, "it or its old file is larger than the " +
                                  std::to_string(package::kMaxDeltaFileBytes >> 20) +
                                  " MiB a delta may cover: it travels whole");
      out.push_back(encoder.Whole(p));
    } else if (!oldPath.empty()) {
      StoredPayload s{p.index, {}, nullptr, 0};
      proven = encoder.AgainstOld(p, oldPath, s) && proven;
      out.push_back(std::move(s));
    } else {
      out.push_back(encoder.Whole(p));
    }
    read += p.size;
    if (progress) progress(read);
  }
  spool.Seal();
  return proven;
}

bool DeltaProves(Method method, const std::string& delta, const std::string& old, const std::string& now) {
  std::string decoded(now.size(), '\0');
  try {
    package::DecodeDelta(method, delta.data(), delta.size(), old.data(), old.size(),
                         reinterpret_cast<unsigned char*>(decoded.data()), decoded.size());
  } catch (const package::EPayloadDamaged&) {
    return false;
  }
  return decoded == now;
}

const char* MethodName(package::Method method) {
  switch (method) {
    case Method::Empty:
      return "empty";
    case Method::Raw:
      return "raw";
    case Method::Zstd:
      return "zstd";
    case Method::ZstdX86:
      return "zstd-x86";
    case Method::ZstdDelta:
      return "delta";
    case Method::Diff:
      return "diff";
    case Method::Same:
      return "same";
  }
  return "unknown";
}

}  // namespace pack
