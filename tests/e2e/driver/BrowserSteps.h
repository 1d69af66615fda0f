// Steps on the shell's folder browser that the installer opens: which folder its
// tree shows selected, choosing a folder, a picture of it over the main window,
// and waiting for the field to take the result.
#pragma once

#include "Session.h"

namespace driver {

// PATH: the tree's selected item is that folder (compared by the names the tree
// shows from the desktop down, as the shell names them for PATH).
Outcome StepExpectBrowserSelection(Session& s, const Arguments& a);
// PATH: selects the folder the way the browser's own callback would
// (BFFM_SETSELECTIONW with a path), asking again until the tree holds it.
Outcome StepSelectFolder(Session& s, const Arguments& a);
// NAME: screenshot of the box and the main window together.
Outcome StepSnapshotBrowser(Session& s, const Arguments& a);
// ID TEXT: waits until a control of the main window shows the text.
Outcome StepWaitText(Session& s, const Arguments& a);

}  // namespace driver
