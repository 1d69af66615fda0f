#!/usr/bin/env bash
# Fetches Debian 12's libdivsufsort source, checks it against the digest
# pinned below, and unpacks it into $PELKOR_DIVSUFSORT_DIR (default
# ~/.cache/pelkorpatch/divsufsort, or under $XDG_CACHE_HOME):
#
#   src/    the unpacked source: lib/*.c, include/divsufsort_private.h and the
#           templates of divsufsort.h and config.h
#
# Nothing is built here: the library is four C files, which cmake/DivSufSort.cmake
# compiles into each build (native, native-asan, win32, win64, the fuzz
# project) with that build's own compiler, flags and sanitizers. Outside the
# tree, like scripts/zstd.sh's, and nothing of the library's source is kept in
# the repository. Does nothing when the source of this version is there
# already; replaces it for another version. Safe to run again.
set -euo pipefail

version=2.0.1-5
# The .dsc lists the digests of the tarballs, and dpkg-source checks them as
# it unpacks; the .dsc itself is held to this digest.
dsc_sha256=09fa26d9134e4400b793564e917d0908c187c4c588449ad0080bc94d9b350ae2
out=${PELKOR_DIVSUFSORT_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pelkorpatch/divsufsort}
stamp=$out/unpacked-$version

[ -f "$stamp" ] && exit 0
# What an earlier version left, and nothing else of a folder the user named.
rm -rf "$out"/unpacked-* "$out/src" "$out/fetch"

sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
# The machine's sources carry binary packages only: a source entry for the
# main suite, added once (the same file as scripts/zstd.sh's).
sources=/etc/apt/sources.list.d/pelkor-deb-src.sources
if ! grep -qs '^Types: deb-src' "$sources"; then
  echo "divsufsort: adding $sources and reading the source index" >&2
  $sudo tee "$sources" >/dev/null <<'EOT'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOT
  $sudo apt-get update -qq
fi

echo "divsufsort: fetching libdivsufsort $version" >&2
fetch=$out/fetch
mkdir -p "$fetch"
(cd "$fetch" && apt-get source --download-only -qq "libdivsufsort=$version" >/dev/null 2>&1) ||
  { echo "divsufsort: apt-get source libdivsufsort=$version failed" >&2; exit 1; }
dsc=$fetch/libdivsufsort_$version.dsc
echo "$dsc_sha256  $dsc" | sha256sum -c --quiet - ||
  { echo "divsufsort: $dsc is not the one pinned (sha256 $dsc_sha256)" >&2; exit 1; }
# dpkg-source checks the tarballs against the .dsc; it cannot check the
# .dsc's signature without Debian's keys, which the pinned digest stands for.
(cd "$fetch" && dpkg-source --require-strong-checksums -x "$dsc" src >"$fetch/unpack.log" 2>&1) ||
  { cat "$fetch/unpack.log" >&2; echo "divsufsort: dpkg-source could not unpack $dsc" >&2; exit 1; }
[ "$(cat "$fetch/src/VERSION")" = 2.0.1 ] && [ -f "$fetch/src/include/divsufsort.h.cmake" ] ||
  { echo "divsufsort: the unpacked source is not libdivsufsort 2.0.1" >&2; exit 1; }
mv "$fetch/src" "$out/src"
rm -rf "$fetch"
touch "$stamp"
