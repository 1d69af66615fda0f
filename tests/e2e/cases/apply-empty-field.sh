#!/usr/bin/env bash
# A script without "*LinkPath" leaves the directory field empty and the start button
# enabled; each target is then the bare entry, which Windows resolves against the
# installer's working directory: the payloads land there (one of them in a sub-folder
# of it), not beside the installer. Argument: the code page, 1252 or 932.
source "$(dirname "$0")/apply-common.sh"
cp=$1
e2e_begin "apply_empty_field_cp$cp" "$cp"

installer=$(e2e_linked_installer apply-empty-field)
work=$E2E_RUN_DIR/work
expected=$E2E_RUN_DIR/expected
mkdir -p "$work/data"
printf 'old\r\n' >"$work/update.dat"
cp -a "$work" "$expected"
printf 'update from the working folder' >"$expected/update.dat"
printf 'sub-folder of the working folder' >"$expected/data/sub.dat"
e2e_tree_snapshot "$expected" >"$E2E_RUN_DIR/expected.tree"

APPLY_FIELD=''
steps=(expect-acp "$cp")
apply_steps steps apply_window_steps
steps+=(click 101)
apply_steps steps apply_outcome_steps "$APPLY_SUCCESS"
apply_steps steps apply_after_success_steps
steps+=(click 102 expect-exit 0)
e2e_run --timeout "$E2E_TIMEOUT" --cwd "$(e2e_winpath "$work")" "$(e2e_winpath "$installer")" "${steps[@]}"

apply_expect_tree "$work" "$E2E_RUN_DIR/expected.tree"
beside=$(dirname "$installer")
[ ! -e "$beside/update.dat" ] && [ ! -e "$beside/data" ] || e2e_fail "a payload landed beside the installer"
