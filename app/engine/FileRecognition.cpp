/*
 * Decides whether a patch must know its files by content rather than by the volume's file number,
 * and gives each file an identity either way. NeededFor makes that choice once from the plan's
 * findings. Facts and Look then fill in identities by reading the file's bytes when content is the
 * rule.
 */
#include "app/engine/FileRecognition.h"

namespace {

bool HoldsBytes(const FileFacts& f) {
  return f.state == TargetState::File || f.state == TargetState::ReadOnlyFile || f.state == TargetState::Locked;
}

}  // namespace

bool TFileRecognition::NeededFor(const TFolder& folder, const std::vector<FileFacts>& found) {
  // Content is also the rule when any found file with bytes has index 0, as from a server that
  // numbers every file 0.
  if (!folder.KeepsFileNumbers() || folder.Identity().index == 0) return true;
  for (const FileFacts& f : found)
    if (HoldsBytes(f) && f.id.index == 0) return true;
  return false;
}

FileId TFileRecognition::OfContent(const Sha256Digest& sum) {
  FileId id;
  for (size_t i = 0; i < 8; ++i) {
    // The first 8 digest bytes fill volume and the next 8 fill index, high byte first, so sum[0]
    // lands in volume's top byte.
    id.volume = id.volume << 8 | sum[i];
    id.index = id.index << 8 | sum[i + 8];
  }
  return id;
}

FileFacts TFileRecognition::Facts(const TFile& file) const {
  FileFacts f = file.Facts();
  if (!FByContent || !HoldsBytes(f)) return f;
  Sha256Digest sum;
  // A file that cannot be summed gets the zero identity, which callers refuse as unknown.
  f.id = file.Sum(sum) == kNoError ? OfContent(sum) : FileId();
  return f;
}

FileFacts TFileRecognition::Look(const TFolder* folder, const std::string& name) const {
  if (!folder) return FileFacts();
  if (!FByContent) return folder->Inspect(name);
  TFile file;
  if (folder->OpenFile(name, file) == kNoError) return Facts(file);
  // Missing, held by another program, a link or a folder: what a look shows,
  // but no identity.
  FileFacts f = folder->Inspect(name);
  // The state and size from the look stay, but the identity is cleared because only bytes could
  // give one.
  f.id = FileId();
  return f;
}
