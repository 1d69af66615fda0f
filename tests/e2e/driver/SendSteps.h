// Steps that send messages to the main window, as another program or the
// system itself does, instead of posting them: a sent message reaches the
// window procedure straight away, past any filter of the message loop, and
// its sender learns the answer.
#pragma once

#include "Session.h"

namespace driver {

// MESSAGE WPARAM LPARAM RESULT: sends the message and compares the answer with
// RESULT ("any" takes every answer); fails when no answer comes within the
// driver's timeout. MESSAGE is a number or one of WM_CLOSE, WM_SYSCOMMAND,
// WM_QUERYENDSESSION, WM_ENDSESSION; the parameters are numbers, SC_CLOSE or
// ENDSESSION_LOGOFF.
Outcome StepSend(Session& s, const Arguments& a);
// X Y: a left click at a client point of the main window, its button-down and
// button-up sent. A click that opens a modal box keeps its sender waiting: the
// wait ends after two seconds and the step passes, for a later step to see
// the box.
Outcome StepSendClickAt(Session& s, const Arguments& a);
// Ends the installer at once, as the system does once a session has ended.
Outcome StepEndProcess(Session& s, const Arguments& a);

}  // namespace driver
