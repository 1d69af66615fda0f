#!/usr/bin/env bash
# Draws the installer's icon (a box with a downward arrow: something is put
# in place) at 16, 32 and 48 pixels. Run by hand; the .ico is kept in the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
for s in 16 32 48; do
  k=$(echo "scale=4; $s/48" | bc)
  convert -size ${s}x${s} xc:none -scale 100% \
    -fill '#1f5fa8' -stroke '#123c6e' -strokewidth 1 \
    -draw "roundrectangle $(echo "2*$k" | bc),$(echo "14*$k" | bc) $(echo "45*$k" | bc),$(echo "45*$k" | bc) $(echo "5*$k" | bc),$(echo "5*$k" | bc)" \
    -fill '#f5b82e' -stroke '#9a6a0c' \
    -draw "polygon $(echo "17*$k" | bc),$(echo "2*$k" | bc) $(echo "31*$k" | bc),$(echo "2*$k" | bc) $(echo "31*$k" | bc),$(echo "18*$k" | bc) $(echo "38*$k" | bc),$(echo "18*$k" | bc) $(echo "24*$k" | bc),$(echo "33*$k" | bc) $(echo "10*$k" | bc),$(echo "18*$k" | bc) $(echo "17*$k" | bc),$(echo "18*$k" | bc)" \
    -fill white -stroke none -draw "rectangle $(echo "9*$k" | bc),$(echo "37*$k" | bc) $(echo "39*$k" | bc),$(echo "40*$k" | bc)" \
    PNG32:"$tmp/$s.png"
done
# Each size stored as PNG inside the .ico (read by every Windows the manifest
# names): a fifth of the bytes of uncompressed bitmaps, in an installer that
# counts its kilobytes.
python3 - "$tmp" <<'PY'
import struct, sys
sizes = (16, 32, 48)
images = [open(f"{sys.argv[1]}/{s}.png", "rb").read() for s in sizes]
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for s, data in zip(sizes, images):
    out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open("pelkorPatch.ico", "wb").write(out + b"".join(images))
PY
