// The batch WriteNewFile (FileOps.h) hands the files it writes to.
#pragma once
#include <memory>

// New files flushed to disk together: each is flushed and closed on one of a
// few threads of the batch's own, while the next files are written. A disk
// takes many flushes at once in little more time than one, and a flush per
// file is what the system offers where the volume cannot be flushed whole.
class TFlushBatch {
public:
  TFlushBatch();
  // Waits for the flushes under way: every file handed over is closed after.
  ~TFlushBatch();
  TFlushBatch(const TFlushBatch&) = delete;
  TFlushBatch& operator=(const TFlushBatch&) = delete;

  // Returns once every file handed over is on disk; throws EWriteError for the
  // first one that could not be flushed.
  void Finish();

  struct Impl;
  Impl& Backend() { return *FImpl; }  // how WriteNewFile hands files over

private:
  std::unique_ptr<Impl> FImpl;
};
