#!/usr/bin/env bash
# Every test of every configuration, on a fresh Debian 12 machine or this one:
# installs what is missing, builds the native, x86_64 and i686 configurations,
# runs the native tests (also under AddressSanitizer and UBSan), checks the
# shape of the shipped installer, runs the Windows-adapter and end-to-end
# tests under Wine, runs each fuzz target over its corpus, and makes the release
# archives twice and tries each as a new user would.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

step "set-up"
bash scripts/setup.sh
step "build: win32, win64, native, native-asan"
bash scripts/build.sh native-asan
step "native tests"
ctest --preset native -j2
step "native tests under AddressSanitizer and UBSan"
ctest --preset native-asan -j2
step "the shipped installer's imports, manifest and version block"
bash scripts/check-installer.sh build/win32/app/pelkorPatch.exe
step "Windows adapters and end-to-end tests under Wine"
bash tests/e2e/run-e2e.sh
step "fuzz targets over their corpora"
bash tests/fuzz/run.sh --regression
step "release archives: reproducible, unpacked and run (Linux, Wine), the x86 packer checked statically"
bash tests/release/run.sh
step "all tests passed"
