// What the headless window shows while it runs busy work.
#pragma once
#include <string>

namespace sim {

// Whether the window is running busy work, and the caption it shows now
// (with the work's progress while busy).
bool WindowBusy();
std::string CaptionNow();

}  // namespace sim
