#!/usr/bin/env bash
# A payload of 1 GiB takes seconds to write. Meanwhile the window answers and paints
# (a sent message comes back, an invalidated window repaints; a screenshot is taken
# mid-write), and takes no input: a real click on the greyed cancel button, a click
# posted to it, its access key Alt+C and a request to close the window all come to
# nothing. The success box follows, and afterwards the same real click on the
# cancel button ends the installer, so the click during the write did reach the
# window and was dropped there. Argument: the code page, 1252 or 932.
source "$(dirname "$0")/apply-common.sh"
cp=$1
e2e_begin "apply_large_write_cp$cp" "$cp"

product=$E2E_RUN_DIR/product
package=$E2E_RUN_DIR/package
# Gigabytes of scratch: gone whatever the outcome; the log and the picture stay.
e2e_at_exit "rm -rf '$package' '$E2E_RUN_DIR/apply.exe' '$product'"
apply_product "$product"
apply_package "$package" large.bin
apply_payload "$package" large.bin $((1 << 30))
installer=$(e2e_make_installer apply "$package")

steps=(expect-acp "$cp")
apply_steps steps apply_window_steps
# The installer writes into a temporary file beside the target first. The checks
# at the end of the list find it still writing: if this machine writes 1 GiB much
# faster than in seconds, the success box comes early and they fail.
steps+=(click 101 wait-files "$(e2e_text "${APPLY_FIELD}~pelkor*.new")" 1
  expect-enabled 101 0 expect-enabled 102 0
  expect-answering snapshot "apply-large-write-during-cp$cp"
  mouse-click 102 click 102 alt-key c close
  sleep 300 expect-answering
  expect-enabled 102 0 expect-no-box)
apply_steps steps apply_outcome_steps "$APPLY_SUCCESS"
apply_steps steps apply_after_success_steps
steps+=(mouse-click 102 expect-exit 0)
e2e_run --timeout 120 "$(e2e_winpath "$installer")" "${steps[@]}"

cmp "$package/files/large.bin" "$product/large.bin" || e2e_fail "large.bin differs from its payload"
leftovers=$(find "$product" -name '~pelkor*')
[ -z "$leftovers" ] || e2e_fail "left behind: $leftovers"
