// The installed bytes of a payload, however it is stored, as the staged file
// is written from them: each counted as done once made, and summed on the way
// where files are known by what they hold (sum; null elsewhere).
#pragma once
#include <memory>

#include "app/engine/ByteSource.h"
#include "app/engine/ProgressSink.h"
#include "platform/FileOps.h"
#include "platform/Sha256.h"

// A raw payload or a zstd frame, in pieces. source's bytes, progress and sum
// must outlive them. Raises package::EPayloadDamaged for a frame that does
// not decode.
std::unique_ptr<TPieceSource> PayloadPieces(const TByteSource& source, TProgressSink& progress, TSha256* sum);

// A delta's new file, decoded in place against old (the target's bytes, the
// file it was made against): its matches reach back anywhere into both, so it
// is written whole where it lands. Decodes nothing until filled; the same
// lifetimes as above, and old's too.
std::unique_ptr<TInPlaceSource> DeltaInPlace(const TByteSource& source, const TFileView& old, TProgressSink& progress,
                                             TSha256* sum);
