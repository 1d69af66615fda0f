#!/usr/bin/env bash
# Builds the release archives of pelkorpack, what a patch author downloads:
#   pelkorpack-VERSION-windows-x86.zip     the i686 packer (runs on every Windows)
#   pelkorpack-VERSION-windows-x64.zip     the x86_64 packer
#   pelkorpack-VERSION-linux-x86_64.tar.gz the Linux packer
#   SHA256SUMS                             over the three
# each with the patch authors' README and the sample package, the zips with a
# start-here text in Japanese and English. VERSION is the project's version in
# CMakeLists.txt, the one place it is written.
#
# A script rather than CPack: the archives must come out byte for byte the same
# from the same commit (fixed times, sorted entries, fixed owners and modes),
# and the packers must be built in an order CPack knows nothing of (both
# installers first, then every packer that carries them). CPack's archive
# generator leaves times and entry order to libarchive and the file system;
# here GNU tar, gzip -n and Python's zipfile are told each of them.
#
# Usage: scripts/release.sh [OUT-DIR]     (default: dist)
# Times: SOURCE_DATE_EPOCH when set, else the date of the checked-out commit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-dist}")

version=$(sed -n 's/^project(pelkorPatch VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no project version in CMakeLists.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "release: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

say() { printf 'release: %s\n' "$*" >&2; }

# Both installers before any packer: each packer takes both in when it is built,
# so a win32 packer built before the win64 installer exists would lack it.
build() {  # preset target
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" --target "$2"
}
say "building the installers and the packers of version $version"
bash scripts/zstd.sh
bash scripts/divsufsort.sh
bash scripts/lzma-sdk.sh
build win32 pelkorPatch
build win64 pelkorPatch
build win32 pelkorpack
build win64 pelkorpack
cmake --preset linux-release -DPELKOR_STUB_I686="$root/build/win32/app/pelkorPatch.exe" \
  -DPELKOR_STUB_X86_64="$root/build/win64/app/pelkorPatch.exe" >/dev/null
cmake --build --preset linux-release --target pelkorpack

linux_packer=build/linux-release/tools/pack/pelkorpack
# What the archives' names carry is what the packer says of itself and of the
# installers it carries.
shown=$("$linux_packer" --version)
for want in "pelkorpack $version" "  i686: file version $version," "  x86_64: file version $version,"; do
  grep -qF -- "$want" <<<"$shown" ||
    { printf 'release: pelkorpack --version does not show "%s":\n%s\n' "$want" "$shown" >&2; exit 1; }
done
bash scripts/check-linux-packer.sh "$linux_packer"

stage=$root/build/release-stage
rm -rf "$stage"
mkdir -p "$stage" "$out"
# Archives of an earlier version left in OUT-DIR would sit beside these,
# outside SHA256SUMS.
rm -f "$out"/pelkorpack-*.zip "$out"/pelkorpack-*.tar.gz "$out/SHA256SUMS"

# START-HERE.txt for Windows Notepad: UTF-8 with a byte-order mark and CR LF.
# Without the mark, the Notepad of Windows before 10 (1903) reads the file in
# the system's code page and shows the Japanese as garbage on a Western
# Windows; without CR LF, that of Windows before 10 (1809) shows one long line.
start_here() {  # platform-name > file
  printf '\xef\xbb\xbf'
  sed -e "s/@VERSION@/$version/g" -e "s/@PLATFORM@/$1/g" -e 's/$/\r/' resources/release/START-HERE.txt.in
}

stage_common() {  # dir
  mkdir -p "$1/sample/files"
  cp tools/pack/README.md "$1/README.md"
  cp resources/sample/script.txt resources/sample/background.bmp "$1/sample/"
  cp -r resources/sample/files/. "$1/sample/files/"
}

windows() {  # arch-name preset platform-name
  local name=pelkorpack-$version-windows-$1
  stage_common "$stage/$name"
  cp "build/$2/tools/pack/pelkorpack.exe" "$stage/$name/"
  start_here "$3" >"$stage/$name/START-HERE.txt"
  python3 scripts/release-zip.py "$out/$name.zip" "$stage" "$name"
}
windows x86 win32 "Windows, 32-bit"
windows x64 win64 "Windows, 64-bit"

name=pelkorpack-$version-linux-x86_64
stage_common "$stage/$name"
cp "$linux_packer" "$stage/$name/pelkorpack"
chmod -R u=rwX,go=rX "$stage/$name"
chmod 755 "$stage/$name/pelkorpack"
tar -C "$stage" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --format=gnu -cf - "$name" | gzip -9n >"$out/$name.tar.gz"

(
  cd "$out"
  sha256sum "pelkorpack-$version-linux-x86_64.tar.gz" "pelkorpack-$version-windows-x64.zip" \
    "pelkorpack-$version-windows-x86.zip" >SHA256SUMS
)
rm -rf "$stage"
say "wrote $out:"
(cd "$out" && ls -l "pelkorpack-$version"-* SHA256SUMS) >&2
