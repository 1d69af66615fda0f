#!/usr/bin/env bash
# The session ends while a patch replaces a file (held back by a slow drive, whatever
# the speed of this machine): WM_ENDSESSION is answered only once the patch has
# stopped and put the folder back, so the system, which ends the installer right
# after that answer (end-process here), finds nothing half done. The folder is then
# byte for byte as before, and the next run applies the patch. Argument: the code
# page, 1252 or 932.
source "$(dirname "$0")/apply-common.sh"
cp=$1
e2e_begin "apply_end_session_cp$cp" "$cp"
e2e_new_prefix "$cp"
apply_slow_patch $((128 << 20))
head -c 300000 /dev/urandom >"$APPLY_PRODUCT/large.bin"
printf 'unrelated\r\n' >"$APPLY_PRODUCT/product.exe"
e2e_tree_snapshot "$APPLY_PRODUCT" >"$E2E_RUN_DIR/before.tree"

steps=(expect-acp "$cp")
apply_steps steps apply_slow_start_steps
steps+=(send WM_ENDSESSION 1 ENDSESSION_LOGOFF any end-process)
e2e_run --timeout 120 "$(e2e_winpath "$APPLY_INSTALLER")" "${steps[@]}"
apply_expect_tree "$APPLY_PRODUCT" "$E2E_RUN_DIR/before.tree"

# The next run, at full speed.
touch "$E2E_RELEASE_FILE"
steps=(expect-acp "$cp")
apply_steps steps apply_window_steps
steps+=(click 101)
apply_steps steps apply_outcome_steps "$APPLY_SUCCESS"
apply_steps steps apply_after_success_steps
steps+=(mouse-click 102 expect-exit 0)
e2e_run --timeout 120 "$(e2e_winpath "$APPLY_INSTALLER")" "${steps[@]}"
cmp "$APPLY_PACKAGE/files/large.bin" "$APPLY_PRODUCT/large.bin" || e2e_fail "large.bin differs from its payload"
leftovers=$(find "$APPLY_PRODUCT" -name '~pelkor*')
[ -z "$leftovers" ] || e2e_fail "left behind: $leftovers"
