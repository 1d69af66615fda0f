#!/usr/bin/env bash
# Fetches Debian 12's libzstd source, checks it against the digest pinned
# below, and builds the static libraries the two Windows builds link, into
# $PELKOR_ZSTD_DIR (default ~/.cache/pelkorpatch/zstd, or under
# $XDG_CACHE_HOME; cmake/Libraries.cmake looks in the same place):
#
#   <arch>-decoder/libzstd.a   the installer's: decoding only, small code
#   <arch>-full/libzstd.a      the Windows packers': compression too
#   include/                   zstd.h and zstd_errors.h of that source
#
# for arch i686 and x86_64. Outside the tree, so that every checkout and copy
# of it (the release test builds one from nothing) links the same bytes. The
# Linux packer links Debian's own libzstd.a (libzstd-dev, installed by
# setup.sh). Nothing of the library's source is kept in the repository. Does
# nothing when the libraries of this version are there already; builds them
# afresh for another version. Safe to run again.
set -euo pipefail

version=1.5.4+dfsg2-5
# The .dsc lists the digests of the tarballs, and dpkg-source checks them as
# it unpacks; the .dsc itself is held to this digest.
dsc_sha256=8f602f92b575aa8b5e979196fb6ee82d78f233521dc9636526d3ecba1f63c1b1
# The recipe's revision: raised whenever the build below changes, so that a
# cache made by an earlier recipe is built again.
recipe=3
out=${PELKOR_ZSTD_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pelkorpatch/zstd}
stamp=$out/built-$version-r$recipe

[ -f "$stamp" ] && exit 0
# What an earlier version left, and nothing else of a folder the user named.
rm -rf "$out"/built-* "$out"/*-decoder "$out"/*-full "$out/include" "$out/src" "$out/fetch"

sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
# The machine's sources carry binary packages only: a source entry for the
# main suite, added once.
sources=/etc/apt/sources.list.d/pelkor-deb-src.sources
if ! grep -qs '^Types: deb-src' "$sources"; then
  echo "zstd: adding $sources and reading the source index" >&2
  $sudo tee "$sources" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $sudo apt-get update -qq
fi

fetch=$out/fetch
mkdir -p "$fetch"
(cd "$fetch" && apt-get source --download-only -qq "libzstd=$version" >/dev/null 2>&1) ||
  { echo "zstd: apt-get source libzstd=$version failed" >&2; exit 1; }
dsc=$fetch/libzstd_$version.dsc
echo "$dsc_sha256  $dsc" | sha256sum -c --quiet - ||
  { echo "zstd: $dsc is not the one pinned (sha256 $dsc_sha256)" >&2; exit 1; }
# dpkg-source checks the tarballs against the .dsc; it cannot check the
# .dsc's signature without Debian's keys, which the pinned digest stands for.
(cd "$fetch" && dpkg-source --require-strong-checksums -x "$dsc" src >"$fetch/unpack.log" 2>&1) ||
  { cat "$fetch/unpack.log" >&2; echo "zstd: dpkg-source could not unpack $dsc" >&2; exit 1; }
mv "$fetch/src" "$out/src"
grep -q '^#define ZSTD_VERSION_RELEASE  *4$' "$out/src/lib/zstd.h" ||
  { echo "zstd: the unpacked zstd.h is not of version 1.5.4" >&2; exit 1; }

mkdir -p "$out/include"
cp "$out/src/lib/zstd.h" "$out/src/lib/zstd_errors.h" "$out/include/"

# The installer's: the decoder alone, built for size. Legacy frames, the
# dictionary builder and the deprecated API out; one Huffman and one sequence
# decoder of the two each; no error strings. Its hot loops stay inlined,
# though: without them (ZSTD_NO_INLINE) it decoded at 60% of the speed for
# 5 KB less code, and decoding is most of what an install of a compressed
# payload costs beyond a copy. No assembly: its Huffman loops
# are for System V x86_64 only. On i686 no unwind tables either: nothing is
# ever thrown through the decoder (it calls back no code of ours, and
# allocates with malloc), and the PE linker keeps every .eh_frame section as
# a root, which kept each of its objects whole too (10 KB of the installer).
# x86_64 keeps them: there they are the .pdata that Windows itself unwinds by.
decoder=(ZSTD_LIB_COMPRESSION=0 ZSTD_LIB_DICTBUILDER=0 ZSTD_LIB_DEPRECATED=0 ZSTD_LEGACY_SUPPORT=0
         HUF_FORCE_DECOMPRESS_X1=1 ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT=1
         ZSTD_STRIP_ERROR_STRINGS=1 ZSTD_NO_ASM=1)
full=(ZSTD_LIB_DICTBUILDER=0 ZSTD_LIB_DEPRECATED=0 ZSTD_LEGACY_SUPPORT=0 ZSTD_NO_ASM=1)

build() {  # arch, variant, compiler options, make variables...
  local arch=$1 variant=$2 opt=$3; shift 3
  local triple=$arch-w64-mingw32 dest=$out/$arch-$variant
  # CFLAGS from the environment: the makefile appends its own to it, which a
  # CFLAGS on make's command line would silence.
  CFLAGS="$opt -ffunction-sections -fdata-sections" \
    make -s -C "$out/src/lib" -j2 libzstd.a CC="$triple-gcc-win32" AR="$triple-ar" "$@" >/dev/null
  mkdir -p "$dest"
  mv "$out/src/lib/libzstd.a" "$dest/libzstd.a"
}

echo "zstd: building libzstd $version for i686 and x86_64" >&2
for arch in i686 x86_64; do
  decoder_opt=-Os
  [ "$arch" = i686 ] && decoder_opt="-Os -fno-asynchronous-unwind-tables -fno-unwind-tables"
  build "$arch" decoder "$decoder_opt" "${decoder[@]}"
  build "$arch" full -O2 "${full[@]}"
done
rm -rf "$fetch"
touch "$stamp"
