#!/usr/bin/env bash
# A payload of 1 GiB, written onto a drive that holds every write back until the
# checks below are done (e2e_slow_drive): whatever the speed of this machine, they
# find the installer mid-write. Meanwhile the window answers and paints (a sent
# message comes back, an invalidated window repaints; a screenshot is taken
# mid-write), and takes no input: a real click on the greyed cancel button, a click
# posted to it, its access key Alt+C and a request to close the window all come to
# nothing. The caption shows how far the patch has come ("N% - caption") while it
# runs, and is the script's caption alone again afterwards. Then the drive lets the
# write go, the success box follows, and afterwards the same real click on the
# cancel button ends the installer, so the click during the write did reach the
# window and was dropped there. Argument: the code page, 1252 or 932.
source "$(dirname "$0")/apply-common.sh"
cp=$1
e2e_begin "apply_large_write_cp$cp" "$cp"
e2e_new_prefix "$cp"

drive=$E2E_RUN_DIR/drive
product=$drive/product
package=$E2E_RUN_DIR/package
e2e_slow_drive e "$drive"
# Gigabytes of scratch: gone whatever the outcome; the log and the picture stay.
e2e_at_exit "rm -rf '$package' '$E2E_RUN_DIR/apply.exe' '$drive'"
apply_product "$product" 'E:\product'
apply_package "$package" large.bin
apply_payload "$package" large.bin $((1 << 30))
installer=$(e2e_make_installer apply "$package")

steps=(expect-acp "$cp")
apply_steps steps apply_window_steps
# The installer writes into a staged file in a folder of its own first. The second
# expect-answering needs a repaint, which the window gets only after it has taken
# every input that came before: the clicks, keys and close request are handled by
# then.
temp=$(e2e_text "${APPLY_FIELD}~pelkor*\\*\\*.new")
caption=$(e2e_text "$E2E_NAME")
steps+=(click 101 wait-files "$temp" 1 wait-progress-caption "$caption"
  expect-enabled 101 0 expect-enabled 102 0
  expect-answering "$temp" snapshot "apply-large-write-during-cp$cp"
  mouse-click 102 click 102 alt-key c close
  expect-answering "$temp"
  expect-enabled 102 0 expect-no-box
  "${E2E_RELEASE_DRIVE[@]}")
apply_steps steps apply_outcome_steps "$APPLY_SUCCESS"
apply_steps steps apply_after_success_steps
steps+=(expect-caption "$caption" mouse-click 102 expect-exit 0)
e2e_run --timeout 120 "$(e2e_winpath "$installer")" "${steps[@]}"

cmp "$package/files/large.bin" "$product/large.bin" || e2e_fail "large.bin differs from its payload"
leftovers=$(find "$product" -name '~pelkor*')
[ -z "$leftovers" ] || e2e_fail "left behind: $leftovers"
