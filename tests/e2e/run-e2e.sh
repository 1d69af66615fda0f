#!/usr/bin/env bash
# The Wine tests of the win64 build: prepares the template prefix, one Xvfb and a
# persistent wineserver for each shared prefix, runs ctest in build/win64, and tears
# it all down again. ctest kills each test's process group, and with it any server a
# test started; a server started here outlives the tests and saves ~1-2 s per test.
#   run-e2e.sh                  every test of build/win64: the adapters and the e2e cases
#   run-e2e.sh -L e2e           ctest arguments replace the default selection
# Environment: E2E_BUILD_DIR (default build/win64).
set -euo pipefail
source "$(dirname "$0")/wine-prefix.sh"

[ -f "$E2E_BUILD_DIR/CTestTestfile.cmake" ] || e2e_die "$E2E_BUILD_DIR is not configured: build the win64 preset first"
command -v import >/dev/null || e2e_die "ImageMagick's import is missing (screenshots)"

trap e2e_down EXIT
e2e_up
# One display for everything ctest runs: the e2e cases take it from E2E_DISPLAY,
# the window tests of win_tests from DISPLAY (without one they would skip).
e2e_display_alive "${DISPLAY:-}" || e2e_die "no display after set-up"
export DISPLAY E2E_DISPLAY=$DISPLAY

args=("$@")
[ ${#args[@]} -gt 0 ] || args=(-j2)
ctest --test-dir "$E2E_BUILD_DIR" --output-on-failure "${args[@]}"
