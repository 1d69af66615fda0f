#include "app/engine/OldFile.h"

#include <algorithm>

#include "platform/Sha256.h"

namespace {

// How much is read between two reports: the progress moves while a large
// file is read, and only the pages read are in memory meanwhile.
constexpr size_t kReadPiece = 1u << 20;

}  // namespace

OldFileIs CompareOldFile(const TFileView& target, const TByteSource& source, TProgressSink& progress) {
  const uint64_t size = target.Size();
  const bool oldSized = size == source.stored.oldSize;
  const bool newSized = source.stored.hasDigest && size == source.stored.finalSize;
  uint64_t counted = 0;
  Sha256Digest digest{};
  if (oldSized || newSized) {
    TSha256 sha;
    for (uint64_t at = 0; at < size;) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(kReadPiece, size - at));
      sha.Add(target.Data() + at, piece);
      at += piece;
      const uint64_t count = std::min<uint64_t>(piece, source.stored.oldSize - counted);
      progress.Add(count);
      counted += count;
    }
    digest = sha.Finish();
  }
  progress.Add(source.stored.oldSize - counted);
  if (oldSized && digest == source.stored.oldDigest) return OldFileIs::TheOld;
  if (newSized && digest == source.stored.finalDigest) return OldFileIs::TheNew;
  return OldFileIs::Other;
}
