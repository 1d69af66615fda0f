/*
 * Shares progress and a stop request between the worker thread and the window's thread through
 * atomics. The worker sets a total and adds amounts done. Each of these reports throws EAbort once
 * a stop has been requested, so the work ends at its next report. The backend functions reset the
 * counters, read the percentage and request the stop.
 */
#include "platform/BusyWork.h"

#include <atomic>
#include <climits>

#include "platform/SysUtils.h"

namespace {
// Written by the work's thread, read by the window's; the request to stop
// the other way round.
std::atomic<uint64_t> progressDone{0}, progressTotal{0};
std::atomic<bool> stopRequested{false};
}  // namespace

namespace {
void StopIfAsked() {
  if (stopRequested) throw EAbort();
}
}  // namespace

void SetProgressTotal(uint64_t total) {
  progressTotal = total;
  StopIfAsked();
}

void AddProgress(uint64_t done) {
  progressDone += done;
  StopIfAsked();
}

EAbort::EAbort() : Exception("処理が中止されました") {}

std::string BusyCaption(const std::string& caption, int percent) { return IntToStr(percent) + "% - " + caption; }

int ProgressPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  if (done >= total) return 100;
  // When total exceeds UINT64_MAX / 100, done * 100 could overflow, so total is divided first
  // instead.
  const uint64_t percent = total > UINT64_MAX / 100 ? done / (total / 100) : done * 100 / total;
  // Capped at 99 until done reaches total, so 100 shows only when the work is complete.
  return static_cast<int>(percent < 99 ? percent : 99);
}

namespace backend {

void ResetProgress() {
  progressDone = 0;
  progressTotal = 0;
  stopRequested = false;
}

int CurrentPercent() { return ProgressPercent(progressDone, progressTotal); }

void RequestStop() { stopRequested = true; }

}  // namespace backend
