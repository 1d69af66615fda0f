#!/bin/bash
# Payload compression by level: pack one corpus of the kinds of files patches
# carry (Windows programs and libraries, a font, a bitmap, texts, PNG icons
# that are compressed already) at each level, and report what it came to,
# the packer's time and peak memory, and the time --verify takes to decode
# it all (the installer's decoder, single-threaded). Then, at the default
# level, the same per kind of file, and a delta between two builds of one
# program.
#
# usage: bench/compression_bench.sh [levels...]     (default: 1 3 9 15 19 22)
# environment:
#   PELKORPACK  the packer (default: a Release build in build/bench-pack)
#   STUB        the installer to pack into (default: build/win64's, else a tiny
#               MinGW-w64 program built here)
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
levels=("$@")
((${#levels[@]})) || levels=(1 3 9 15 19 22)
build=$root/build/bench-pack
data=$root/build/bench-compression

if [ -z "${PELKORPACK:-}" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
  cmake --build "$build" --target pelkorpack -j2 > /dev/null
  PELKORPACK=$build/tools/pack/pelkorpack
fi
if [ -z "${STUB:-}" ]; then
  STUB=$root/build/win64/app/pelkorPatch.exe
  if [ ! -f "$STUB" ]; then
    mkdir -p "$build"
    STUB=$build/stub.exe
    printf 'int main(void) { return 0; }\n' > "$build/stub.c"
    x86_64-w64-mingw32-gcc -O2 -s "$build/stub.c" -o "$STUB"
  fi
fi

# The corpus, by kind: name, then files (copied flat into files/<kind>/).
wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
kinds=(programs font bitmap text icons)
files_programs=("$wine_dlls"/{comctl32,user32,kernelbase,ntdll,gdi32,ole32,wininet,d3d11,dbghelp,msvcrt}.dll)
files_font=(/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf)
files_bitmap=("$root/resources/sample/background.bmp")
files_text=(/usr/share/common-licenses/{GPL-3,LGPL-3,Apache-2.0,Artistic,MPL-2.0} /usr/share/doc/dpkg/changelog.gz)
files_icons=($(find /usr/share/icons -name '*.png' -size +4k 2>/dev/null | sort | head -200))
# A changelog is kept gzipped on Debian: unpacked, it is a text like any readme.
rm -rf "$data" && mkdir -p "$data/package/files"
cp "$root/resources/sample/background.bmp" "$data/package/"
entries=()
for kind in "${kinds[@]}"; do
  eval "list=(\"\${files_$kind[@]}\")"
  mkdir -p "$data/package/files/$kind"
  n=0
  for f in "${list[@]}"; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    name=$n-$(basename "$f" .gz)
    case $f in *.gz) gzip -dc "$f" > "$data/package/files/$kind/$name" ;; *) cp "$f" "$data/package/files/$kind/$name" ;; esac
    entries+=("$kind\\$name")
  done
done
{
  printf '*PatchType\r\n\t1\r\n*LinkPath\r\n\tbench\\bench.lnk\r\n*Caption\r\n\tbench\r\n*GameTitle\r\n\tbench\r\n%%OutFiles\r\n'
  for e in "${entries[@]}"; do printf '\t%s\r\n' "$e"; done
  printf '%%%%\r\n'
} > "$data/package/script.txt"

mib() { printf '%.1f' "$(echo "$1 / 1048576" | bc -l)"; }
pct() { printf '%.1f' "$(echo "100 * $1 / $2" | bc -l)"; }
measure() {  # command...: prints "wall_seconds peak_kib"
  /usr/bin/time -v "$@" > "$data/out.log" 2> "$data/time.log"
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { rss = $2 }
              END { printf "%.2f %d\n", s, rss }' "$data/time.log"
}
# The stored and final bytes of every payload, from --list.
stored_of() {  # installer [kind]
  "$PELKORPACK" --list "$1" | awk -v kind="${2:-}" '$2 ~ /^RESOURCE_FILE/ && (kind == "" || index($NF, kind "\\") == 1) {
      stored += $4; final += $6 } END { printf "%d %d\n", stored, final }'
}

total=$(du -cb "$data/package/files" | tail -1 | cut -f1)
echo "payload compression: ${#entries[@]} files, $(mib "$total") MiB ($(nproc) cores, shared; wall times)"
echo
echo "| level | stored MiB | of the files | pack s | packer peak MiB | --verify s (decode all) |"
echo "|---|---|---|---|---|---|"
for level in "${levels[@]}"; do
  read -r t rss < <(measure "$PELKORPACK" --stub "$STUB" -l "$level" -o "$data/l$level.exe" "$data/package")
  read -r stored final < <(stored_of "$data/l$level.exe")
  read -r vt _ < <(measure "$PELKORPACK" --verify "$data/l$level.exe")
  echo "| $level | $(mib "$stored") | $(pct "$stored" "$final")% | $t | $(mib $((rss * 1024))) | $vt |"
done
read -r t rss < <(measure "$PELKORPACK" --stub "$STUB" --raw -o "$data/raw.exe" "$data/package")
read -r vt _ < <(measure "$PELKORPACK" --verify "$data/raw.exe")
echo "| --raw | $(mib "$total") | 100.0% | $t | $(mib $((rss * 1024))) | $vt |"

default=$(grep -o 'kDefaultLevel = [0-9]*' "$root/tools/pack/payload/PayloadEncoder.h" | grep -o '[0-9]*$')
if [ -f "$data/l$default.exe" ]; then
  echo
  echo "by kind, level $default:"
  echo
  echo "| kind | files MiB | stored MiB | of the files |"
  echo "|---|---|---|---|"
  for kind in "${kinds[@]}"; do
    read -r stored final < <(stored_of "$data/l$default.exe" "$kind")
    [ "$final" -gt 0 ] && echo "| $kind | $(mib "$final") | $(mib "$stored") | $(pct "$stored" "$final")% |"
  done
fi

# A delta: a program as the old version, and as the new one the same with 1%
# of its bytes replaced by random ones in 64 places and 64 KiB of random bytes
# added (random, so that they cost the delta what they cost any encoding).
old=$data/delta/old && new=$data/delta/package/files
mkdir -p "$old" "$new"
prog=$wine_dlls/shell32.dll
cp "$prog" "$old/program.dll"
python3 - "$prog" "$new/program.dll" <<'PY'
import random, sys
data = bytearray(open(sys.argv[1], 'rb').read())
rng = random.Random(1)
span = len(data) // 100 // 64
for _ in range(64):
    at = rng.randrange(len(data) - span)
    data[at:at + span] = bytes(rng.randrange(256) for _ in range(span))
data += bytes(rng.randrange(256) for _ in range(65536))
open(sys.argv[2], 'wb').write(data)
PY
cp "$data/package/script.txt" "$data/package/background.bmp" "$data/delta/package/"
printf '*PatchType\r\n\t1\r\n*LinkPath\r\n\tb\\b.lnk\r\n%%OutFiles\r\n\tprogram.dll\r\n%%%%\r\n' > "$data/delta/package/script.txt"
read -r t rss < <(measure "$PELKORPACK" --stub "$STUB" --from "$old" -o "$data/delta.exe" "$data/delta/package")
read -r dstored dfinal < <(stored_of "$data/delta.exe")
read -r zt zrss < <(measure "$PELKORPACK" --stub "$STUB" -o "$data/whole.exe" "$data/delta/package")
read -r zstored _ < <(stored_of "$data/whole.exe")
echo
echo "delta, level $default: $(basename "$prog") ($(mib "$dfinal") MiB) with 1% of its bytes changed in 64 places and 64 KiB added"
echo
echo "| stored as | MiB | of the file | pack s | packer peak MiB |"
echo "|---|---|---|---|---|"
echo "| whole, zstd | $(mib "$zstored") | $(pct "$zstored" "$dfinal")% | $zt | $(mib $((zrss * 1024))) |"
echo "| delta | $(mib "$dstored") | $(pct "$dstored" "$dfinal")% | $t | $(mib $((rss * 1024))) |"
