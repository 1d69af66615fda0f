#include "app/engine/PayloadPieces.h"

#include <algorithm>

#include "app/engine/Refusal.h"
#include "package/PayloadDecoder.h"

namespace {

// Bytes stored as they are: handed over straight from the loaded image.
class TRawPieces : public TPieceSource {
public:
  TRawPieces(const TByteSource& source, TProgressSink& progress) : FSource(source), FProgress(progress) {}
  bool Next(const unsigned char*& data, size_t& size) override {
    if (FDone == FSource.size) return false;
    size = std::min(kPieceSize, FSource.size - FDone);
    data = FSource.data + FDone;
    FDone += size;
    FProgress.Add(size);
    return true;
  }

private:
  const TByteSource& FSource;
  TProgressSink& FProgress;
  size_t FDone = 0;
};

// A whole-file frame, decoded a piece at a time through the stream's own
// window: the memory it takes is the same whatever the file's size.
class TFramePieces : public TPieceSource {
public:
  TFramePieces(const TByteSource& source, TProgressSink& progress)
      : FStream(source.data, source.size, source.finalSize), FProgress(progress) {}
  bool Next(const unsigned char*& data, size_t& size) override {
    if (!FStream.Next(data, size)) return false;
    FProgress.Add(size);
    return true;
  }

private:
  package::TPayloadStream FStream;
  TProgressSink& FProgress;
};

// A delta's matches reach back anywhere into the new file and the old one,
// so the new file is decoded whole before any of it is written: the staged
// file is made only from bytes that decoded.
class TDeltaPieces : public TPieceSource {
public:
  TDeltaPieces(const TByteSource& source, const TFileView& old, TProgressSink& progress)
      : FBytes(new unsigned char[static_cast<size_t>(source.finalSize)]), FSize(static_cast<size_t>(source.finalSize)) {
    uint64_t counted = 0;
    package::DecodeDelta(source.data, source.size, old.Data(), static_cast<size_t>(old.Size()), FBytes.get(),
                         source.finalSize, [&](uint64_t written) {
                           progress.Add(written - counted);
                           counted = written;
                         });
    progress.Add(source.finalSize - counted);
  }
  bool Next(const unsigned char*& data, size_t& size) override {
    if (FDone == FSize) return false;
    size = std::min(kPieceSize, FSize - FDone);
    data = FBytes.get() + FDone;
    FDone += size;
    return true;
  }

private:
  std::unique_ptr<unsigned char[]> FBytes;
  size_t FSize;
  size_t FDone = 0;
};

}  // namespace

std::unique_ptr<TPieceSource> PayloadPieces(const TByteSource& source, const TFileView* old, TProgressSink& progress) {
  switch (source.method) {
    case package::Method::Raw: return std::make_unique<TRawPieces>(source, progress);
    case package::Method::Zstd: return std::make_unique<TFramePieces>(source, progress);
    case package::Method::ZstdDelta:
      if (old) return std::make_unique<TDeltaPieces>(source, *old, progress);
      break;
    case package::Method::Empty: break;
  }
  engine::Refuse("a payload stored in no way this installer writes");
}
