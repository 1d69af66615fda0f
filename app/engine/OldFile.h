// A delta is made against one version of its target, and decoded against
// anything else it makes a wrong file: the target is told apart by its size
// and SHA-256 before anything of the patch is written.
#pragma once
#include "app/engine/ByteSource.h"
#include "app/engine/ProgressSink.h"
#include "platform/FileOps.h"

enum class OldFileIs {
  TheOld,  // the version the delta was made against
  TheNew,  // already the file the delta makes: an earlier run installed it
  Other,
};

// target: the target's bytes, mapped. Reads it once, in pieces, counting
// source's old size as done in all whatever it reads.
OldFileIs CompareOldFile(const TFileView& target, const TByteSource& source, TProgressSink& progress);
