/*
 * Yields a payload's installed bytes for the staged file in one of two shapes. PayloadPieces
 * chooses by the storage method. Raw bytes are handed out in slices of at most kPieceSize straight
 * from the loaded image, and zstd frames are decoded through a TPayloadStream. Both count each
 * piece as progress and feed it to the optional sum. DeltaInPlace wraps a delta that is decoded
 * whole, against the old file, into a buffer the caller fills.
 */
#include "app/engine/PayloadPieces.h"

#include <algorithm>

#include "app/engine/Refusal.h"
#include "package/payload/PayloadDecoder.h"

namespace {

// Bytes stored as they are: handed over straight from the loaded image.
class TRawPieces : public TPieceSource {
public:
  TRawPieces(const TByteSource& source, TProgressSink& progress, TSha256* sum)
      : FSource(source), FProgress(progress), FSum(sum) {}
  bool Next(const unsigned char*& data, size_t& size) override {
    // A source of zero bytes yields no piece at all.
    if (FDone == FSource.size) return false;
    // For a 2.5-piece source, the pieces are kPieceSize, kPieceSize, then the remaining half.
    size = std::min(kPieceSize, FSource.size - FDone);
    data = FSource.data + FDone;
    if (FSum) FSum->Add(data, size);
    FDone += size;
    FProgress.Add(size);
    return true;
  }

private:
  const TByteSource& FSource;
  TProgressSink& FProgress;
  TSha256* FSum;
  size_t FDone = 0;
};

// A whole-file frame, decoded a piece at a time through the stream's own
// window: the memory it takes is the same whatever the file's size.
class TFramePieces : public TPieceSource {
public:
  TFramePieces(const TByteSource& source, TProgressSink& progress, TSha256* sum)
      : FStream(source.data, source.size, source.stored.finalSize, source.Method() == package::Method::ZstdX86),
        FProgress(progress),
        FSum(sum) {}
  bool Next(const unsigned char*& data, size_t& size) override {
    // The stream's end is the end of the pieces; the sum and progress see only bytes it produced.
    if (!FStream.Next(data, size)) return false;
    if (FSum) FSum->Add(data, size);
    FProgress.Add(size);
    return true;
  }

private:
  package::TPayloadStream FStream;
  TProgressSink& FProgress;
  TSha256* FSum;
};

class TDeltaInPlace : public TInPlaceSource {
public:
  TDeltaInPlace(const TByteSource& source, const TFileView& old, TProgressSink& progress, TSha256* sum)
      : FSource(source), FOld(old), FProgress(progress), FSum(sum) {}
  uint64_t Size() const override { return FSource.stored.finalSize; }
  void Fill(unsigned char* bytes) override {
    // The decoder reports a running total of bytes written, and only the growth since the last
    // report is added. What is left after it returns is added too, so progress for this payload
    // totals finalSize: reports of 100 and 250 for a 300-byte file add 100, 150 and then 50.
    uint64_t counted = 0;
    package::DecodeDelta(FSource.Method(), FSource.data, FSource.size, FOld.Data(), static_cast<size_t>(FOld.Size()), bytes,
                         FSource.stored.finalSize, [&](uint64_t written) {
                           FProgress.Add(written - counted);
                           counted = written;
                         });
    FProgress.Add(FSource.stored.finalSize - counted);
    // Summed only after the whole file is decoded, and only when there is a buffer.
    if (FSum && bytes) FSum->Add(bytes, static_cast<size_t>(FSource.stored.finalSize));
  }

private:
  const TByteSource& FSource;
  const TFileView& FOld;
  TProgressSink& FProgress;
  TSha256* FSum;
};

}  // namespace

std::unique_ptr<TPieceSource> PayloadPieces(const TByteSource& source, TProgressSink& progress, TSha256* sum) {
  switch (source.Method()) {
    case package::Method::Raw: return std::make_unique<TRawPieces>(source, progress, sum);
    case package::Method::Zstd:
    case package::Method::ZstdX86: return std::make_unique<TFramePieces>(source, progress, sum);
    case package::Method::ZstdDelta:
    case package::Method::Diff:
    case package::Method::Same:
    // These methods fall through to the refusal below.
    case package::Method::Empty: break;
  }
  engine::Refuse("a payload stored in no way this installer writes in pieces");
}

std::unique_ptr<TInPlaceSource> DeltaInPlace(const TByteSource& source, const TFileView& old, TProgressSink& progress,
                                             TSha256* sum) {
  return std::make_unique<TDeltaInPlace>(source, old, progress, sum);
}
