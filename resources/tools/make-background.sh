#!/usr/bin/env bash
# Paints the sample background and letters its title. Run by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
font=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
python3 tools/make-background.py "$tmp/plain.bmp"
convert "$tmp/plain.bmp" -font "$font" \
  -fill '#22304e' -pointsize 24 -annotate +52+58 'サンプル製品 修正プログラム' \
  -fill '#5a6378' -pointsize 13 -annotate +390+58 'ver 1.1' \
  -type TrueColor -define bmp:format=bmp3 -compress none BMP3:sample/background.bmp
