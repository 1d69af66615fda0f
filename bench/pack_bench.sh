#!/bin/bash
# pelkorpack against cp: pack 16 payloads of 64 MiB (1 GiB) and copy the same
# bytes into the same folder with cp, alternately, with warm caches; report
# the time ratio and the packer's peak memory (/usr/bin/time -v). The packer
# stores the payloads as they are (--raw): this measures its writer;
# compression has bench/compression_bench.sh.
#
# Goal: within 1.5 x the time of cp, and peak memory under 64 MiB.
#
# usage: bench/pack_bench.sh [runs]      (default 5 runs each)
# environment:
#   PELKORPACK  the packer to measure (default: a Release build in build/bench-pack)
#   STUB        the installer to pack into (default: the x86_64 installer of
#               build/win64, else a tiny MinGW-w64 program built here); the
#               i686 installer refuses 1 GiB, as it should
#   BENCH_DIR   where the 2 GiB of data go (default build/bench-pack/data)
#   COUNT, SIZE_MIB  the payloads (default 16 x 64)
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
count=${COUNT:-16}
size_mib=${SIZE_MIB:-64}
build=$root/build/bench-pack
data=${BENCH_DIR:-$build/data}

if [ -z "${PELKORPACK:-}" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
  cmake --build "$build" --target pelkorpack -j2 > /dev/null
  PELKORPACK=$build/tools/pack/pelkorpack
fi
if [ -z "${STUB:-}" ]; then
  STUB=$root/build/win64/app/pelkorPatch.exe
  if [ ! -f "$STUB" ]; then
    STUB=$build/stub.exe
    printf 'int main(void) { return 0; }\n' > "$build/stub.c"
    x86_64-w64-mingw32-gcc -O2 -s "$build/stub.c" -o "$STUB"
  fi
fi

# The package: the sample's script and picture, COUNT payloads of SIZE_MIB.
pkg=$data/package
if [ ! -f "$pkg/files/payload$((count - 1)).bin" ] ||
   [ "$(stat -c %s "$pkg/files/payload0.bin")" -ne $((size_mib << 20)) ]; then
  rm -rf "$pkg" && mkdir -p "$pkg/files"
  cp "$root/resources/sample/background.bmp" "$pkg/"
  {
    printf '*PatchType\r\n\t1\r\n\r\n*LinkPath\r\n\tbench\\bench.lnk\r\n\r\n*Caption\r\n\tbench\r\n\r\n'
    printf '*GameTitle\r\n\tbench\r\n\r\n%%OutFiles\r\n'
    for i in $(seq 0 $((count - 1))); do printf '\tpayload%d.bin\r\n' "$i"; done
    printf '%%%%\r\n'
  } > "$pkg/script.txt"
  for i in $(seq 0 $((count - 1))); do
    head -c $((size_mib << 20)) /dev/urandom > "$pkg/files/payload$i.bin"
  done
fi
out=$data/out
mkdir -p "$out"

measure() {  # label, command...: prints "wall_seconds cpu_seconds peak_kib"
  local log=$data/time.log
  rm -rf "${out:?}"/* && sync
  /usr/bin/time -v "${@:2}" > /dev/null 2> "$log"
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /User time|System time/ { cpu += $2 }
              /Maximum resident set size/ { rss = $2 }
              END { printf "%.2f %.2f %d\n", s, cpu, rss }' "$log"
}

# Warm the cache with one run of each, then alternate.
measure warm cp "$pkg"/files/* "$out"/ > /dev/null
measure warm "$PELKORPACK" --raw --stub "$STUB" -o "$out/bench.exe" "$pkg" > /dev/null
cp_times=() pack_times=() cp_cpu=() pack_cpu=() pack_rss=() cp_rss=()
for _ in $(seq 1 "$runs"); do
  read -r t c r < <(measure cp cp "$pkg"/files/* "$out"/)
  cp_times+=("$t") cp_cpu+=("$c") cp_rss+=("$r")
  read -r t c r < <(measure pack "$PELKORPACK" --raw --stub "$STUB" -o "$out/bench.exe" "$pkg")
  pack_times+=("$t") pack_cpu+=("$c") pack_rss+=("$r")
done
rm -rf "${out:?}"/*

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
min() { printf '%s\n' "$@" | sort -g | head -1; }
max() { printf '%s\n' "$@" | sort -g | tail -1; }
mib() { printf '%.1f' "$(echo "$1 / 1024" | bc -l)"; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
echo "pelkorpack vs cp: $count x $size_mib MiB payloads, $runs runs each alternately, warm cache, $(nproc) cores"
echo
echo "| | wall s, median | wall s, best | CPU s, median | CPU s, best | peak RSS MiB |"
echo "|---|---|---|---|---|---|"
echo "| cp | $(median "${cp_times[@]}") | $(min "${cp_times[@]}") | $(median "${cp_cpu[@]}") | $(min "${cp_cpu[@]}") | $(mib "$(max "${cp_rss[@]}")") |"
echo "| pelkorpack | $(median "${pack_times[@]}") | $(min "${pack_times[@]}") | $(median "${pack_cpu[@]}") | $(min "${pack_cpu[@]}") | $(mib "$(max "${pack_rss[@]}")") |"
echo "| pelkorpack / cp | $(ratio "$(median "${pack_times[@]}")" "$(median "${cp_times[@]}")") | $(ratio "$(min "${pack_times[@]}")" "$(min "${cp_times[@]}")") | $(ratio "$(median "${pack_cpu[@]}")" "$(median "${cp_cpu[@]}")") | $(ratio "$(min "${pack_cpu[@]}")" "$(min "${cp_cpu[@]}")") | |"
echo
echo "goal: pelkorpack / cp <= 1.5, peak memory < 64 MiB. On a shared machine the"
echo "best of the runs is the steadier figure; the medians carry the other load."
