// Long work that the window waits for without ceasing to answer, and what the
// work and the window share meanwhile: how far it has come, and whether it is
// to stop. RunBusy is each
// backend's own (win32/BusyWork.cpp runs the work on a thread of its own,
// sim/SimBusyWork.cpp on the test's thread); the rest is the same for both
// (BusyWork.cpp).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Exceptions.h"

class TForm;

// Runs work on a thread of its own. Meanwhile the window takes no input and
// cannot be closed, yet it keeps painting and answering the system however
// long the disk takes, so that Windows never declares it hung and offers to
// end the program mid-write; its caption shows how far the work has come
// (BusyCaption), as does its taskbar button where the shell offers one, and
// the cursor over it is the busy one. A log-off or shutdown is refused while
// the work runs, with the reason for the user to see; one that goes ahead
// anyway stops the work at its next step (EAbort) before the window lets the
// session end. Returns when the work has, with the window as before; raises
// what the work raised. The work has ended on every way out, also when the
// window's own messages raise.
void RunBusy(TForm& form, const std::function<void()>& work);

// Called by the work, from its own thread: how much there is to do in all,
// and so much more of it done. These are also where the work stops when
// asked to: before it begins or between two pieces of it they raise EAbort,
// and the work's own error handling undoes what it began.
void SetProgressTotal(uint64_t total);
void AddProgress(uint64_t done);

// The work was stopped before its end because the window asked it to.
class EAbort : public Exception {
public:
  EAbort();
};

// The caption while work is done percent: "42% - caption".
std::string BusyCaption(const std::string& caption, int percent);
// Whole percent, never 100 before everything is done.
int ProgressPercent(uint64_t done, uint64_t total);

namespace backend {

// No progress and no request to stop: at the start and at the end of each
// work (ProgressScope), so that neither reaches work done later or outside of
// RunBusy.
void ResetProgress();
// The work's progress, as SetProgressTotal and AddProgress left it.
int CurrentPercent();
// Asks the work to stop at its next AddProgress; from any thread.
void RequestStop();

class ProgressScope {
public:
  ProgressScope() { ResetProgress(); }
  ~ProgressScope() { ResetProgress(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
};

}  // namespace backend
