// Long work that the window waits for without ceasing to answer, and what the
// work and the window share meanwhile: how far it has come. RunBusy is each
// backend's own (win32/BusyWork.cpp runs the work on a thread of its own,
// sim/SimBusyWork.cpp on the test's thread); the rest is the same for both
// (BusyWork.cpp).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

class TForm;

// Runs work on a thread of its own. Meanwhile the window takes no input and
// cannot be closed, yet it keeps painting and answering the system however
// long the disk takes, so that Windows never declares it hung and offers to
// end the program mid-write; its caption shows how far the work has come
// (BusyCaption), as does its taskbar button where the shell offers one, and
// the cursor over it is the busy one. Returns when the work has, with
// the window as before; raises what the work raised.
void RunBusy(TForm& form, const std::function<void()>& work);

// Called by the work, from its own thread: how much there is to do in all,
// and so much more of it done.
void SetProgressTotal(uint64_t total);
void AddProgress(uint64_t done);

// The caption while work is done percent: "42% - caption".
std::string BusyCaption(const std::string& caption, int percent);
// Whole percent, never 100 before everything is done.
int ProgressPercent(uint64_t done, uint64_t total);

namespace backend {

// No progress: at the start of each work.
void ResetProgress();
// The work's progress, as SetProgressTotal and AddProgress left it.
int CurrentPercent();

}  // namespace backend
