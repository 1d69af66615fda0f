#!/usr/bin/env bash
# Fetches the LZMA SDK's C code as Debian 12's 7zip source package carries it,
# checks it against the digest pinned below, and unpacks it into
# $PELKOR_LZMA_SDK_DIR (default ~/.cache/pelkorpatch/lzma-sdk, or under
# $XDG_CACHE_HOME):
#
#   src/    the unpacked 7-Zip source; cmake/LzmaSdk.cmake takes C/Bra86.c
#           (the x86 branch converter, BCJ) and the headers it needs
#
# Nothing is built here: cmake/LzmaSdk.cmake compiles the C files into each
# build (native, native-asan, win32, win64, the fuzz project) with that build's
# own compiler, flags and sanitizers. Outside the tree, like scripts/zstd.sh's,
# and nothing of the SDK's source is kept in the repository. Does nothing when
# the source of this version is there already; replaces it for another
# version. Safe to run again.
#
# Bookworm's 7zip is 7-Zip 26.01 under the version 22.01+really26.01 (a
# security update took it to the newer upstream): its branch converters have
# the API of 23.01 and later (C/Bra.h), not 22.01's x86_Convert.
set -euo pipefail

version=22.01+really26.01+dfsg-0+deb12u1
# The .dsc lists the digests of the tarballs, and dpkg-source checks them as
# it unpacks; the .dsc itself is held to this digest.
dsc_sha256=5203945ac68a3c4fbbb3e9d86dfaf1ed9e474ad80e6ab946fb0643a4a910b02b
out=${PELKOR_LZMA_SDK_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pelkorpatch/lzma-sdk}
stamp=$out/unpacked-$version

[ -f "$stamp" ] && exit 0
# What an earlier version left, and nothing else of a folder the user named.
rm -rf "$out"/unpacked-* "$out/src" "$out/fetch"

sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
# The machine's sources carry binary packages only: a source entry for the
# main suite, added once (the same file as scripts/zstd.sh's).
sources=/etc/apt/sources.list.d/pelkor-deb-src.sources
if ! grep -qs '^Types: deb-src' "$sources"; then
  echo "lzma-sdk: adding $sources and reading the source index" >&2
  $sudo tee "$sources" >/dev/null <<'EOT'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOT
  $sudo apt-get update -qq
fi

echo "lzma-sdk: fetching 7zip $version" >&2
fetch=$out/fetch
mkdir -p "$fetch"
(cd "$fetch" && apt-get source --download-only -qq "7zip=$version" >/dev/null 2>&1) ||
  { echo "lzma-sdk: apt-get source 7zip=$version failed" >&2; exit 1; }
dsc=$fetch/7zip_$version.dsc
echo "$dsc_sha256  $dsc" | sha256sum -c --quiet - ||
  { echo "lzma-sdk: $dsc is not the one pinned (sha256 $dsc_sha256)" >&2; exit 1; }
# dpkg-source checks the tarballs against the .dsc; it cannot check the
# .dsc's signature without Debian's keys, which the pinned digest stands for.
(cd "$fetch" && dpkg-source --require-strong-checksums -x "$dsc" src >"$fetch/unpack.log" 2>&1) ||
  { cat "$fetch/unpack.log" >&2; echo "lzma-sdk: dpkg-source could not unpack $dsc" >&2; exit 1; }
grep -q '^#define MY_VERSION_NUMBERS "26.01"$' "$fetch/src/C/7zVersion.h" && [ -f "$fetch/src/C/Bra86.c" ] ||
  { echo "lzma-sdk: the unpacked source is not 7-Zip 26.01" >&2; exit 1; }
mv "$fetch/src" "$out/src"
rm -rf "$fetch"
touch "$stamp"
