#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine, and
# nothing when it is all there already. Safe to run again.
set -euo pipefail

packages=(
  cmake make g++ clang libclang-rt-14-dev googletest
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools binutils-mingw-w64
  wine wine64 xvfb x11-utils xdotool imagemagick fonts-ipafont-gothic fonts-wine locales
  nsis osslsigncode bc time strace python3 zstd xdelta3 bsdiff
  python3-fusepy fuse3
  libzstd-dev dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "setup: installing ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Wine reads Japanese command lines and file names only under a real
# ja_JP.UTF-8 locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi

# libzstd for the Windows builds, from Debian's source (the Linux packer links
# libzstd-dev's).
bash "$(dirname "$0")/zstd.sh"
# libdivsufsort (the packer's) and the LZMA SDK's branch converter (the
# installer's and the packer's): Debian's source, which every build compiles.
bash "$(dirname "$0")/divsufsort.sh"
bash "$(dirname "$0")/lzma-sdk.sh"
