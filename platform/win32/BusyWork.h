// What the window's own messages need to know of busy work.
#pragma once
#include <windows.h>

namespace backend {

// What the window says to a message while work runs for it: true, with the
// answer, for what busy work changes (the cursor, input, requests to close,
// the end of the session); false for what it handles as usual.
bool AnswerBusyWindow(HWND window, UINT message, WPARAM wParam, LRESULT& answer);

}  // namespace backend
