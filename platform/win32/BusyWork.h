// What the window's own messages need to know of busy work.
#pragma once
#include <windows.h>

namespace backend {

// Whether work runs for this window now: its cursor is then the busy one.
bool IsBusyWindow(HWND window);

}  // namespace backend
