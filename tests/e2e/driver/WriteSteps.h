// Steps for watching the installer while it writes the patch: files held open by
// another program, waiting for its temporary files, whether its window still
// answers, real mouse input, releasing a slow drive, and timing for the benchmarks.
#pragma once

#include "Session.h"

namespace driver {

// PATH: opens the file without sharing and keeps it open until the driver ends.
Outcome StepHoldOpen(Session& s, const Arguments& a);
// PATH: creates an empty file (replacing one), such as the file that releases
// the writes a slow drive holds back.
Outcome StepMakeFile(Session& s, const Arguments& a);
Outcome StepExpectWriteRefused(Session& s, const Arguments& a);
// PATTERN COUNT: waits until at least COUNT files match the wildcard PATTERN.
Outcome StepWaitFiles(Session& s, const Arguments& a);
// PATTERN: the main window answers a sent message and repaints after being
// invalidated while the files that match are being written, before much more
// went into them.
Outcome StepExpectAnswering(Session& s, const Arguments& a);
// ID: moves the pointer onto the control and clicks it through the input queue.
Outcome StepMouseClick(Session& s, const Arguments& a);
// LETTER: Alt and the letter pressed and released, as real keyboard input.
Outcome StepAltKey(Session& s, const Arguments& a);
// Samples how long the main window takes to answer a sent message, on a thread
// of its own, while the steps that follow run.
Outcome StepProbeAnswers(Session& s, const Arguments& a);
// Ends the sampling and prints the longest answer.
Outcome StepProbeReport(Session& s, const Arguments& a);
// LABEL: prints the milliseconds since the driver started.
Outcome StepTime(Session& s, const Arguments& a);

}  // namespace driver
