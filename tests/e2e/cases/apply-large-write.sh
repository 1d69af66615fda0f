#!/usr/bin/env bash
# A payload of 1 GiB, written onto a drive that holds every write back until the
# checks below are done (e2e_slow_drive): whatever the speed of this machine, they
# find the installer mid-write. Meanwhile the window answers and paints (a sent
# message comes back, an invalidated window repaints; a screenshot is taken
# mid-write), and takes no input: a real click on the greyed cancel button, a click
# posted to it, its access key Alt+C and a request to close the window all come to
# nothing. Nor do requests that reach the window procedure straight away, sent
# rather than posted: a WM_CLOSE and an SC_CLOSE leave the window open, a query to
# end the session is answered "no", and a click onto the "ここ" label opens no
# folder browser. The caption shows how far the patch has come ("N% - caption") while it
# runs, and is the script's caption alone again afterwards. Then the drive lets the
# write go, the success box follows, and afterwards the same real click on the
# cancel button ends the installer, so the click during the write did reach the
# window and was dropped there. Argument: the code page, 1252 or 932.
source "$(dirname "$0")/apply-common.sh"
cp=$1
e2e_begin "apply_large_write_cp$cp" "$cp"
e2e_new_prefix "$cp"
apply_slow_patch $((1 << 30))

steps=(expect-acp "$cp")
apply_steps steps apply_slow_start_steps
# The second expect-answering needs a repaint, which the window gets only after it
# has taken every input that came before: the clicks, keys and close requests are
# handled by then.
steps+=(expect-enabled 101 0 expect-enabled 102 0
  expect-answering "$APPLY_STAGED" snapshot "apply-large-write-during-cp$cp"
  mouse-click 102 click 102 alt-key c close
  send WM_CLOSE 0 0 any send WM_SYSCOMMAND SC_CLOSE 0 any
  send WM_QUERYENDSESSION 0 ENDSESSION_LOGOFF 0
  send-click-at 310 286
  expect-answering "$APPLY_STAGED"
  expect-enabled 102 0 expect-no-box
  "${E2E_RELEASE_DRIVE[@]}")
apply_steps steps apply_outcome_steps "$APPLY_SUCCESS"
apply_steps steps apply_after_success_steps
steps+=(expect-caption "$APPLY_CAPTION" mouse-click 102 expect-exit 0)
e2e_run --timeout 120 "$(e2e_winpath "$APPLY_INSTALLER")" "${steps[@]}"

cmp "$APPLY_PACKAGE/files/large.bin" "$APPLY_PRODUCT/large.bin" || e2e_fail "large.bin differs from its payload"
leftovers=$(find "$APPLY_PRODUCT" -name '~pelkor*')
[ -z "$leftovers" ] || e2e_fail "left behind: $leftovers"
