#!/usr/bin/env bash
# Builds the inspect target's seeds: installers packed by pelkorpack into the
# pe target's small programs (tests/fuzz/corpus/pe, make-pe-seeds.sh), of both
# architectures, with the payload record, without it, and with a payload
# damaged, one with a compressed payload and a delta, plus a program that
# carries no package. packed-record-v1-x86_64, packed by the packer before
# compression (its record of version 1), is kept as it was.
#   make-inspect-seeds.sh [PELKORPACK]     (default: build/native/tools/pack/pelkorpack)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pack=${1:-$here/../../build/native/tools/pack/pelkorpack}
pe=$here/corpus/pe
out=$here/corpus/inspect
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/pkg/files"

printf '*PatchType\r\n\t1\r\n*LinkPath\r\n\tx\\y.lnk\r\n*Caption\r\n\tseed\r\n%%OutFiles\r\n\ta.bin\r\n\r\n\tc.bin\r\n%%%%\r\n' \
  >"$work/pkg/script.txt"
printf 'first payload' >"$work/pkg/files/a.bin"
printf '' >"$work/pkg/files/c.bin"
# A 2 x 1 picture: the packer only warns that it is not 600 x 300.
python3 -c 'import struct, sys; sys.stdout.buffer.write(b"BM" + struct.pack("<IHHIIiiHHIIiiII", 62, 0, 0, 54, 40, 2, 1, 1, 24, 0, 8, 0, 0, 0, 0) + bytes(range(1, 7)) + b"\0\0")' \
  >"$work/pkg/background.bmp"

for arch in i686 x86_64; do
  "$pack" --stub "$pe/tiny-rsrc-$arch" -o "$work/packed-$arch.exe" "$work/pkg" >/dev/null 2>&1
  cp "$work/packed-$arch.exe" "$out/packed-$arch"
done
"$pack" --no-checksums --stub "$pe/tiny-rsrc-x86_64" -o "$work/unrecorded.exe" "$work/pkg" >/dev/null 2>&1
cp "$work/unrecorded.exe" "$out/packed-unrecorded-x86_64"
python3 - "$out/packed-x86_64" "$out/packed-damaged-x86_64" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"first payload")
data[at] ^= 0x20
open(sys.argv[2], "wb").write(data)
PY
cp "$pe/hello-x86_64" "$out/no-package-x86_64"

# Payloads compressed and as a delta: a text that shrinks, and the same text
# changed a little against an old folder with the original.
mkdir -p "$work/zpkg/files" "$work/old"
cp "$work/pkg/background.bmp" "$work/zpkg/"
printf '*PatchType\r\n\t1\r\n*LinkPath\r\n\tx\\y.lnk\r\n%%OutFiles\r\n\ttext.txt\r\n\tgame.dat\r\n%%%%\r\n' \
  >"$work/zpkg/script.txt"
for i in $(seq 1 300); do printf 'pelkor patch line %d\r\n' "$i"; done >"$work/zpkg/files/text.txt"
cp "$work/zpkg/files/text.txt" "$work/old/game.dat"
sed 's/line 150/line one hundred and fifty/' "$work/old/game.dat" >"$work/zpkg/files/game.dat"
"$pack" --from "$work/old" --stub "$pe/tiny-rsrc-x86_64" -o "$work/zstd.exe" "$work/zpkg" >/dev/null 2>&1
cp "$work/zstd.exe" "$out/packed-zstd-delta-x86_64"
ls -l "$out"
