/*
 * Finish hands each queued path to the simulated disk's flush record, in arrival order, and
 * empties the batch.
 */
#include "platform/sim/SimFlushBatch.h"

#include "platform/sim/SimFileSystem.h"

TFlushBatch::TFlushBatch() : FImpl(new Impl) {}
TFlushBatch::~TFlushBatch() = default;

void TFlushBatch::Finish() {
  for (const std::string& path : FImpl->files) sim::NoteFlush(path);
  FImpl->files.clear();
}
