#!/usr/bin/env bash
# Builds every configuration: the shipped i686 installer, the x86_64 one the
# Wine tests run, and the native logic, tests and packer (which carries both
# installers inside it, so they are built first).
# Usage: scripts/build.sh [native-asan]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build() {  # preset, extra cmake arguments...
  local preset=$1; shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset"
}

bash scripts/zstd.sh  # the Windows builds' libzstd; at once when it is built
bash scripts/divsufsort.sh  # the sources every build compiles; at once when there
bash scripts/lzma-sdk.sh
build win32
build win64
stubs=(-DPELKOR_STUB_I686="$root/build/win32/app/pelkorPatch.exe"
       -DPELKOR_STUB_X86_64="$root/build/win64/app/pelkorPatch.exe")
build native "${stubs[@]}"
for extra in "$@"; do build "$extra" "${stubs[@]}"; done
