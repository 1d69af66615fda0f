#!/usr/bin/env bash
# The x64 zip under Wine, as a patch author on Windows meets it: unpacked into
# C:\ of a fresh prefix, its pelkorpack.exe asked for its version (the one in
# the zip's name, for itself and both installers) and run in its folder on its own
# sample (the 64-bit installer: this machine runs no 32-bit code), --verify
# on the result, and the installer that comes out started and driven by the
# e2e driver until its window shows the sample's caption. The prefix knows
# nothing of the sample product, so the installer first says it did not find
# it, as it would on the author's own machine.
# Usage: tests/release/wine-x64.sh ZIP WORK-DIR
# Environment: E2E_DRIVER (the win64 build's e2e driver.exe).
set -euo pipefail
zip=$(realpath "$1")
work=$(realpath -m "$2")
source "$(dirname "$0")/../e2e/lib.sh"

E2E_NAME=release-x64
E2E_RUN_DIR=$work/run
mkdir -p "$E2E_RUN_DIR"
e2e_wine_env
e2e_use_codepage 932
e2e_display
e2e_template
export WINEPREFIX=$work/prefix
e2e_prefix_from_template "$WINEPREFIX" 932
e2e_at_exit "WINEPREFIX='$WINEPREFIX' e2e_server_stop"

unzip -q "$zip" -d "$WINEPREFIX/drive_c"
name=$(basename "$zip" .zip)
folder=$WINEPREFIX/drive_c/$name
[ -f "$folder/pelkorpack.exe" ] || e2e_fail "$name.zip holds no $name/pelkorpack.exe"

cd "$folder"
version=${name#pelkorpack-}
version=${version%-windows-x64}
shown=$(wine pelkorpack.exe --version 2>>"$E2E_RUN_DIR/wine.log" | tr -d '\r') ||
  e2e_fail "pelkorpack.exe --version failed under Wine"
printf '%s\n' "$shown" | sed 's/^/[release] /' >&2
for want in "pelkorpack $version" "  i686: file version $version," "  x86_64: file version $version,"; do
  grep -qF -- "$want" <<<"$shown" || e2e_fail "pelkorpack.exe --version does not show \"$want\""
done
wine pelkorpack.exe --arch x86_64 sample >"$E2E_RUN_DIR/pack.log" 2>&1 ||
  e2e_fail "pelkorpack.exe --arch x86_64 sample failed: $(cat "$E2E_RUN_DIR/pack.log")"
[ -f sample.exe ] || e2e_fail "pelkorpack.exe wrote no sample.exe in its folder"
verify=$(wine pelkorpack.exe --verify sample.exe 2>&1 | tr -d '\r') ||
  e2e_fail "pelkorpack.exe --verify sample.exe: $verify"
e2e_log "$verify"

caption=$(e2e_script_value sample/script.txt '*Caption')
[ -n "$caption" ] || e2e_fail "the sample script has no *Caption"
e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$folder/sample.exe")" \
  box \
  press OK \
  window \
  expect-caption "$(e2e_text "$caption")" \
  close \
  expect-exit 0
e2e_log "the x64 zip's packer made an installer that opens with the caption \"$caption\""
