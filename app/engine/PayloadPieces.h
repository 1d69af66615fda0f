// The installed bytes of a payload, however it is stored, as the pieces its
// staged file is written from; each counted as done once made.
#pragma once
#include <memory>

#include "app/engine/ByteSource.h"
#include "app/engine/ProgressSink.h"
#include "platform/FileOps.h"

// old: the target's bytes for a delta (the file it was made against), null
// for any other payload; it, source's bytes and progress must outlive the
// pieces. Raises package::EPayloadDamaged for stored bytes that do not
// decode; a delta finds that before it hands over any piece.
std::unique_ptr<TPieceSource> PayloadPieces(const TByteSource& source, const TFileView* old, TProgressSink& progress);
