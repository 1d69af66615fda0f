#!/bin/bash
# Many small files, and a window that answers throughout. Under Wine, in one run:
# - 1,000 and 10,000 files of 1 KiB, half of them new and half replacing an older
#   file of the same name: the installer (build/win64, from pressing start to the
#   success box, by the driver's clock) against bench/plain_writer.exe writing the
#   same files into an equal folder of the same prefix (its own clock: the writes
#   alone), alternately. The installer's figure is given whole and less a patch of
#   one byte (the click, the box, the driver's polling).
# - Meanwhile, and while 1 GiB as one file is applied, the driver sends the
#   window a message every 10 ms from a thread of its own (probe-answers): the
#   longest time an answer took.
#
# Goal: installer / plain writer <= 2 at 10,000 files; the longest answer <= 100 ms.
#
# usage: bench/many_files_bench.sh [runs]     (default 3 runs of each, alternately)
# environment:
#   BUILD      the win64 build (default build/win64) with pelkorPatch.exe, pelkorpack.exe,
#              driver.exe and plain_writer.exe
#   BENCH_DIR  data, prefix and targets (default build/bench-many; ~3.5 GiB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
BUILD=${BUILD:-$root/build/win64}
source "$root/bench/lib.sh"
bench_begin "${BENCH_DIR:-$root/build/bench-many}"
writer=$BUILD/bench/plain_writer.exe
[ -f "$writer" ] || { echo "missing $writer: build the win64 preset first" >&2; exit 1; }
target=$data/target
bench_shortcut "$target"

# NAME COUNT SIZE: COUNT payloads of SIZE bytes in $data/packages/NAME, and in
# NAME.old older contents for every second one; made once, packed when stale.
make_installer() {
  local name=$1 count=$2 size=$3 pkg=$data/packages/$1 i file
  if [ "$(cat "$pkg.made" 2>/dev/null)" != "$count $size" ]; then
    echo "making $name: $count x $size bytes" >&2
    rm -rf "$pkg" "$pkg.old" "$data/$name.exe" && mkdir -p "$pkg/files" "$pkg.old"
    cp "$root/resources/sample/background.bmp" "$pkg/"
    bench_script "$name" $(seq -f 'payload%05g.bin' 0 $((count - 1))) >"$pkg/script.txt"
    if [ "$count" = 1 ]; then
      head -c "$size" /dev/urandom >"$pkg/files/payload00000.bin"
    else
      # One stream cut into pieces: thousands of small random files in seconds.
      head -c $((count * size)) /dev/urandom | split -a 5 -d -b "$size" - "$pkg/files/payload"
      for file in "$pkg"/files/payload*; do mv "$file" "$file.bin"; done
      for ((i = 1; i < count; i += 2)); do
        head -c "$size" /dev/zero >"$pkg.old/$(printf 'payload%05d.bin' "$i")"
      done
    fi
    echo "$count $size" >"$pkg.made"
  fi
  pack_installer "$name" "$installer_stub" "$name"
}

make_installer files1k 1000 1024
make_installer files10k 10000 1024
make_installer gig 1 $((1 << 30))
make_installer tiny 1 1

# The target as a patch finds it: the older half in place, nothing dirty to flush.
prepare_target() { # NAME
  rm -rf "$target" && mkdir -p "$target"
  cp -a "$data/packages/$1.old/." "$target/"
  sync
}

# Seconds from pressing start to the success box, and the longest answer in ms.
apply_once() { # NAME
  local out
  prepare_target "$1"
  out=$(wine "$driver" --timeout 600 "$(winpath "$data/$1.exe")" window time start probe-answers click 101 box \
    time box probe-report expect-box-text "$BENCH_SUCCESS" press OK click 102 expect-exit 0 </dev/null 2>>"$log")
  printf '%s\n' "$out" >>"$log"
  grep -q '^DONE pass' <<<"$out" || { echo "the installer run failed, see $log" >&2; exit 1; }
  echo "$(echo "($(time_of box "$out") - $(time_of start "$out")) / 1000" | bc -l)" \
    "$(sed -n 's/.*longest \([0-9.]*\) ms.*/\1/p' <<<"$out")"
}

# Seconds the plain writer took for the same files.
write_once() { # NAME
  local out
  prepare_target "$1"
  out=$(wine "$writer" "$(winpath "$data/packages/$1/files")" "$(winpath "$target")" </dev/null 2>>"$log")
  printf '%s\n' "$out" >>"$log"
  echo "$(sed -n 's/.* in \([0-9.]*\) ms.*/\1/p' <<<"$out") / 1000" | bc -l
}

declare -A result
apply_once tiny >/dev/null # warm: Wine and the installers in the page cache
for name in files1k files10k; do
  echo "timing $name ($runs runs each)" >&2
  apply_once "$name" >/dev/null && write_once "$name" >/dev/null
  applies=() writes=() bases=() answers=()
  for ((r = 0; r < runs; r++)); do
    if ((r % 2)); then writes+=("$(write_once "$name")"); fi
    run=$(apply_once "$name") && read -r t a <<<"$run"
    applies+=("$t") answers+=("$a")
    if ((r % 2 == 0)); then writes+=("$(write_once "$name")"); fi
    run=$(apply_once tiny) && read -r t a <<<"$run"
    bases+=("$t")
  done
  result[$name:apply]=$(median "${applies[@]}") result[$name:apply_best]=$(best "${applies[@]}")
  result[$name:base]=$(median "${bases[@]}")
  result[$name:write]=$(median "${writes[@]}") result[$name:write_best]=$(best "${writes[@]}")
  result[$name:answer]=$(largest "${answers[@]}") result[$name:answer_median]=$(median "${answers[@]}")
done
echo "timing gig ($runs runs)" >&2
answers=() applies=()
for ((r = 0; r < runs; r++)); do
  run=$(apply_once gig) && read -r t a <<<"$run"
  applies+=("$t") answers+=("$a")
done
result[gig:apply]=$(median "${applies[@]}")
result[gig:answer]=$(largest "${answers[@]}") result[gig:answer_median]=$(median "${answers[@]}")
rm -rf "$target"

echo
echo "pelkorPatch against a plain writer of the same files: $runs runs each, alternately, warm cache,"
echo "$(nproc) cores, $(wine --version); seconds, median (best); half of the files new, half replacing older ones"
echo
echo "| patch | installer s | less a one-byte patch s | plain writer s | installer / writer | less one byte / writer |"
echo "|---|---|---|---|---|---|"
for name in files1k files10k; do
  less=$(sub "${result[$name:apply]}" "${result[$name:base]}")
  echo "| ${name#files} files of 1 KiB | $(fmt "${result[$name:apply]}") ($(fmt "${result[$name:apply_best]}")) |" \
    "$(fmt "$less") | $(fmt "${result[$name:write]}") ($(fmt "${result[$name:write_best]}")) |" \
    "$(ratio "${result[$name:apply]}" "${result[$name:write]}") | $(ratio "$less" "${result[$name:write]}") |"
done
echo
echo "the window's answers to a message sent every 10 ms from another process while the patch runs"
echo
echo "| patch | apply s, median | longest answer ms, all runs | median over runs of each run's longest |"
echo "|---|---|---|---|"
echo "| 10,000 files of 1 KiB | $(fmt "${result[files10k:apply]}") | ${result[files10k:answer]} | ${result[files10k:answer_median]} |"
echo "| 1 GiB as 1 file | $(fmt "${result[gig:apply]}") | ${result[gig:answer]} | ${result[gig:answer_median]} |"
echo
echo "goal: installer / plain writer <= 2 at 10,000 files; the longest answer <= 100 ms."
