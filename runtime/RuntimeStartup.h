// Brings up the runtime services: fills TheSystemInfo, then creates the
// private heap of TheMemoryManager. Must happen before the first allocation
// through the global operators and before the program's entry.
#pragma once

// Idempotent. When the platform refuses either step, the process ends here
// through the abnormal-termination path: a box "Abnormal program termination"
// captioned with the program's file name, exit status 3, no window of the
// program's own, no finalisers run.
void StartRuntimeServices();
