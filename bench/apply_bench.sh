#!/bin/bash
# Applying a patch under Wine against Wine's own copy commands: the installer
# (build/win64, driven through its window) writes 256 MiB as one file and as
# 1,024 files of 256 KiB into an empty folder; in the same run, alternately,
# `cmd /c copy` and `xcopy` copy the same bytes into an equal empty folder.
# Apply time runs from pressing the start button to the success box (the driver's
# clock) less the same for a patch of one byte; copy time is the cmd process's
# wall time less that of an empty `cmd /c rem`. The flush the installer does per file is timed apart (strace on fsync).
# Then the installer's memory for payloads of 64 MiB and 512 MiB: resident size
# before pressing start, and the peak while it applies (/proc: VmHWM, reset
# through clear_refs when the window is ready); and for the same two, the time
# from starting the installer to its window.
#
# Beside each apply, alternately (which goes first changes each run), the
# same package packed without its payload sums (--no-checksums), which the
# installer writes unchecked: the cost of the check, side by side in one run.
#
# Goal: apply / copy <= 1.25, and the memory the apply adds not growing with
# the payload; the check adds at most 10 %; at most 32 MiB anonymous while
# applying; start to window with 512 MiB at most 1.2 x that with 64 MiB. With
# BASELINE_STUB, the same timings for the installers packed with that
# (earlier) build, alternately with this build's, in a table of their own:
# before and after, side by side in one run.
#
# usage: bench/apply_bench.sh [runs]       (default 5 runs of each, alternately)
# environment:
#   BUILD      the win64 build with pelkorPatch.exe, pelkorpack.exe, driver.exe
#              (default build/win64; its Wine template prefix is used, or made)
#   BENCH_DIR  data, prefix and targets (default build/bench-apply; ~3.5 GiB)
#   BASELINE_STUB  an x86_64 pelkorPatch.exe of an earlier build to compare with
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
BUILD=${BUILD:-$root/build/win64}
source "$root/bench/lib.sh"
bench_begin "${BENCH_DIR:-$root/build/bench-apply}"

apply_dir=$data/target-apply
copy_dir=$data/target-copy
mkdir -p "$apply_dir" "$copy_dir"
bench_shortcut "$apply_dir"

# ---------------------------------------------------------------- packages

# NAME COUNT SIZE: a package of COUNT payloads of SIZE bytes, packed into
# $data/NAME.exe. The payloads are made once and kept for later runs; the
# installer is packed again whenever the build's installer or packer is newer.
make_installer() {
  local name=$1 count=$2 size=$3 pkg=$data/packages/$1 i
  if [ "$(cat "$pkg.made" 2>/dev/null)" != "$count $size" ]; then
    echo "making $name: $count x $size bytes" >&2
    rm -rf "$pkg" "$data/$name.exe" "$data/${name}_base.exe" "$data/${name}_unchecked.exe" && mkdir -p "$pkg/files"
    cp "$root/resources/sample/background.bmp" "$pkg/"
    bench_script "$name" $(seq -f 'payload%04g.bin' 0 $((count - 1))) >"$pkg/script.txt"
    if [ "$count" = 1 ]; then
      head -c "$size" /dev/urandom >"$pkg/files/payload0000.bin"
    else
      for ((i = 0; i < count; i++)); do head -c "$size" /dev/urandom >"$pkg/files/$(printf 'payload%04d.bin' "$i")"; done
    fi
    echo "$count $size" >"$pkg.made"
  fi
  pack_installer "$name" "$installer_stub" "$name"
  [ -z "${BASELINE_STUB:-}" ] || pack_installer "$name" "$BASELINE_STUB" "${name}_base"
}

make_installer one 1 $((256 << 20))
make_installer many 1024 $((256 << 10))
for name in one many; do pack_installer "$name" "$installer_stub" "${name}_unchecked" --no-checksums; done
make_installer mem64 1 $((64 << 20))
make_installer mem512 1 $((512 << 20))
make_installer tiny 1 1 # the fixed cost of a run: the click, one file, the message box

# ---------------------------------------------------------------- runs

empty_targets() {
  rm -rf "${apply_dir:?}"/* "${copy_dir:?}"/*
  # Nothing dirty left over for the next run to flush.
  sync
}

# Seconds from pressing start to the success box, by the driver's clock.
apply_once() { # NAME
  local out
  empty_targets
  out=$(wine "$driver" --timeout 300 "$(winpath "$data/$1.exe")" window time start click 101 box time box \
    expect-box-text "$BENCH_SUCCESS" press OK click 102 expect-exit 0 </dev/null 2>>"$log")
  printf '%s\n' "$out" >>"$log"
  grep -q '^DONE pass' <<<"$out" || { echo "the installer run failed, see $log" >&2; exit 1; }
  echo "($(time_of box "$out") - $(time_of start "$out")) / 1000" | bc -l
}

# Wall seconds of a cmd command line.
cmd_once() { # COMMAND-LINE
  local t0 t1
  t0=$(now)
  wine cmd /c "$1" >>"$log" 2>&1 </dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

copy_once() { # COMMAND-LINE: seconds of the copy, and of flushing what it wrote
  local t t0 t1
  empty_targets
  t=$(cmd_once "$1")
  t0=$(now)
  sync "$copy_dir"/*
  t1=$(now)
  echo "$t $(echo "$t1 - $t0" | bc -l)"
}

src=$(winpath "$data/packages")
dst=$(winpath "$copy_dir")
declare -A copy_line=(
  [one:copy]="copy /b /y $src\\one\\files\\payload0000.bin $dst\\"
  [one:xcopy]="xcopy /q /y $src\\one\\files\\payload0000.bin $dst\\"
  [many:copy]="copy /b /y $src\\many\\files\\*.bin $dst\\"
  [many:xcopy]="xcopy /q /y $src\\many\\files\\*.bin $dst\\"
)

declare -A result
for name in one many; do
  echo "timing $name ($runs runs each)" >&2
  apply_once "$name" >/dev/null # warm: the payloads and Wine in the page cache
  copy_once "${copy_line[$name:copy]}" >/dev/null
  applies=() copies=() xcopies=() flushes=() xflushes=() bases=() apply_bases=() olds=() old_bases=() uncheckeds=()
  for ((r = 0; r < runs; r++)); do
    if ((r % 2)); then uncheckeds+=("$(apply_once "${name}_unchecked")"); fi
    applies+=("$(apply_once "$name")")
    if ((r % 2 == 0)); then uncheckeds+=("$(apply_once "${name}_unchecked")"); fi
    if [ -n "${BASELINE_STUB:-}" ]; then
      olds+=("$(apply_once "${name}_base")")
      old_bases+=("$(apply_once tiny_base)")
    fi
    read -r t f < <(copy_once "${copy_line[$name:copy]}")
    copies+=("$t") flushes+=("$f")
    read -r t f < <(copy_once "${copy_line[$name:xcopy]}")
    xcopies+=("$t") xflushes+=("$f")
    bases+=("$(cmd_once rem)")
    apply_bases+=("$(apply_once tiny)")
  done
  base=$(median "${bases[@]}")
  apply_base=$(median "${apply_bases[@]}")
  result[$name:apply]=$(sub "$(median "${applies[@]}")" "$apply_base")
  result[$name:apply_best]=$(sub "$(best "${applies[@]}")" "$apply_base")
  result[$name:apply_base]=$apply_base
  result[$name:unchecked]=$(sub "$(median "${uncheckeds[@]}")" "$apply_base")
  result[$name:unchecked_best]=$(sub "$(best "${uncheckeds[@]}")" "$apply_base")
  result[$name:copy]=$(sub "$(median "${copies[@]}")" "$base")
  result[$name:copy_best]=$(sub "$(best "${copies[@]}")" "$base")
  result[$name:xcopy]=$(sub "$(median "${xcopies[@]}")" "$base")
  result[$name:xcopy_best]=$(sub "$(best "${xcopies[@]}")" "$base")
  result[$name:flush]=$(median "${flushes[@]}")
  if [ -n "${BASELINE_STUB:-}" ]; then
    result[$name:old]=$(sub "$(median "${olds[@]}")" "$(median "${old_bases[@]}")")
    result[$name:old_best]=$(sub "$(best "${olds[@]}")" "$(median "${old_bases[@]}")")
  fi
  result[$name:base]=$base
done

# ---------------------------------------------------------------- driven runs with a hook

steps_around_apply=(window snapshot before click 101 box snapshot after press OK click 102 expect-exit 0)

# The flush: every fsync the installer makes while it applies, with its duration.
strace_pid=
flush_hook() { # before|after PID
  if [ "$1" = before ]; then
    strace -f -p "$2" -e trace=fsync,fdatasync -T -o "$data/fsync.trace" 2>>"$log" &
    strace_pid=$!
    sleep 1 # attached
  else
    kill -INT "$strace_pid"
    wait "$strace_pid" 2>/dev/null || true
  fi
}
for name in one many; do
  empty_targets
  drive_with_hook "$name" flush_hook "${steps_around_apply[@]}"
  result[$name:fsyncs]=$(grep -c 'fsync(' "$data/fsync.trace" || true)
  result[$name:fsync_s]=$(grep -o '<[0-9.]*>$' "$data/fsync.trace" | tr -d '<>' | awk '{ s += $1 } END { printf "%.3f", s }')
done

# The installer's own CPU time while it applies, with and without the check:
# the time on a CPU of all its threads (/proc/PID/task/*/schedstat, in ns),
# which other jobs on the machine hardly move, unlike the wall time.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s }'; }
cpu_hook() { # before|after PID
  if [ "$1" = before ]; then cpu_before=$(cpu_ns "$2"); else cpu_used=$(($(cpu_ns "$2") - cpu_before)); fi
}
echo "timing the installer's CPU ($runs runs each)" >&2
for ((r = 0; r < runs; r++)); do
  for name in one one_unchecked many many_unchecked; do
    empty_targets
    drive_with_hook "$name" cpu_hook "${steps_around_apply[@]}"
    result[$name:cpus]+=" $cpu_used"
  done
done
for name in one one_unchecked many many_unchecked; do
  result[$name:cpu]=$(echo "$(median ${result[$name:cpus]}) / 1000000000" | bc -l)
done

# Memory: resident before start, the peak while applying (VmHWM after clear_refs),
# and the anonymous part sampled every 20 ms meanwhile (the kernel keeps no peak of it).
anon_sampler() { # PID OUT
  while [ -e "/proc/$1/status" ]; do status_kib "$1" RssAnon >>"$2" 2>/dev/null || break; sleep 0.02; done
}
memory_hook() { # before|after PID
  if [ "$1" = before ]; then
    mem_before=$(status_kib "$2" VmRSS) anon_before=$(status_kib "$2" RssAnon)
    echo 5 >"/proc/$2/clear_refs"
    : >"$data/anon.samples"
    anon_sampler "$2" "$data/anon.samples" &
    sampler_pid=$!
  else
    mem_peak=$(status_kib "$2" VmHWM) anon_after=$(status_kib "$2" RssAnon)
    kill "$sampler_pid" 2>/dev/null || true
    wait "$sampler_pid" 2>/dev/null || true
    anon_peak=$(largest $(cat "$data/anon.samples") "$anon_after")
  fi
}
for name in mem64 mem512; do
  empty_targets
  drive_with_hook "$name" memory_hook "${steps_around_apply[@]}"
  result[$name:before]=$mem_before result[$name:anon]=$anon_before
  result[$name:peak]=$mem_peak result[$name:anon_after]=$anon_after result[$name:anon_peak]=$anon_peak
done
empty_targets

# ---------------------------------------------------------------- start to window

# Seconds from the driver starting the installer to its visible window, by the
# driver's clock. Where the loader copies the package into memory instead of
# mapping it, this grows with the payload.
window_once() { # NAME
  local out
  out=$(wine "$driver" --timeout 300 "$(winpath "$data/$1.exe")" window time window click 102 expect-exit 0 \
    </dev/null 2>>"$log")
  printf '%s\n' "$out" >>"$log"
  grep -q '^DONE pass' <<<"$out" || { echo "the installer run failed, see $log" >&2; exit 1; }
  echo "$(time_of window "$out") / 1000" | bc -l
}
echo "timing start to window ($runs runs each)" >&2
window_once mem64 >/dev/null && window_once mem512 >/dev/null # warm: both in the page cache
declare -A starts=([mem64]="" [mem512]="")
for ((r = 0; r < runs; r++)); do
  for name in mem64 mem512; do starts[$name]+=" $(window_once "$name")"; done
done
for name in mem64 mem512; do
  result[$name:window]=$(median ${starts[$name]}) result[$name:window_best]=$(best ${starts[$name]})
done

# ---------------------------------------------------------------- report

mib() { printf '%.1f' "$(echo "$1 / 1024" | bc -l)"; }
row() { # NAME LABEL
  local n=$1
  echo "| $2 | $(fmt "${result[$n:apply]}") ($(fmt "${result[$n:apply_best]}")) |" \
    "$(fmt "${result[$n:copy]}") ($(fmt "${result[$n:copy_best]}")) |" \
    "$(fmt "${result[$n:xcopy]}") ($(fmt "${result[$n:xcopy_best]}")) |" \
    "$(ratio "${result[$n:apply]}" "${result[$n:copy]}") ($(ratio "${result[$n:apply_best]}" "${result[$n:copy_best]}")) |" \
    "$(ratio "${result[$n:apply]}" "${result[$n:xcopy]}") |" \
    "${result[$n:fsyncs]} in ${result[$n:fsync_s]} s |" \
    "$(ratio "$(sub "${result[$n:apply]}" "${result[$n:fsync_s]}")" "${result[$n:copy]}") |" \
    "$(ratio "${result[$n:apply]}" "$(echo "${result[$n:copy]} + ${result[$n:flush]}" | bc -l)") |"
}
echo
echo "pelkorPatch apply vs Wine's cmd copy / xcopy: $runs runs each, alternately, warm cache, $(nproc) cores, $(wine --version)"
echo "seconds, median (best); copy times less an empty cmd ($(fmt "${result[one:base]}") s), apply times less"
echo "a patch of one byte ($(fmt "${result[one:apply_base]}") s: the click, one file, the message box, the driver's polling)"
echo
echo "| 256 MiB as | apply s | copy s | xcopy s | apply / copy | apply / xcopy | installer's fsyncs | apply less fsync / copy | apply / (copy + fsync of its files) |"
echo "|---|---|---|---|---|---|---|---|---|"
row one "1 file"
row many "1,024 files of 256 KiB"
echo
echo "the payload check: the same package with its sums (checked) and packed with --no-checksums (unchecked),"
echo "alternately; seconds, median (best), each less the one-byte patch; and the CPU time of the installer's"
echo "threads from pressing start to the box, median"
echo
echo "| 256 MiB as | checked s | unchecked s | checked / unchecked | installer CPU s, checked | unchecked | checked / unchecked |"
echo "|---|---|---|---|---|---|---|"
for n in one many; do
  label=$([ "$n" = one ] && echo "1 file" || echo "1,024 files of 256 KiB")
  echo "| $label | $(fmt "${result[$n:apply]}") ($(fmt "${result[$n:apply_best]}")) |" \
    "$(fmt "${result[$n:unchecked]}") ($(fmt "${result[$n:unchecked_best]}")) |" \
    "$(ratio "${result[$n:apply]}" "${result[$n:unchecked]}") ($(ratio "${result[$n:apply_best]}" "${result[$n:unchecked_best]}")) |" \
    "$(printf '%.3f' "${result[$n:cpu]}") | $(printf '%.3f' "${result[${n}_unchecked:cpu]}") |" \
    "$(ratio "${result[$n:cpu]}" "${result[${n}_unchecked:cpu]}") |"
done
if [ -n "${BASELINE_STUB:-}" ]; then
  echo
  echo "before: $BASELINE_STUB; after: $installer_stub (seconds, median (best), each less its own one-byte patch)"
  echo
  echo "| 256 MiB as | before s | after s | after / before | before / copy | after / copy |"
  echo "|---|---|---|---|---|---|"
  for n in one many; do
    label=$([ "$n" = one ] && echo "1 file" || echo "1,024 files of 256 KiB")
    echo "| $label | $(fmt "${result[$n:old]}") ($(fmt "${result[$n:old_best]}")) |" \
      "$(fmt "${result[$n:apply]}") ($(fmt "${result[$n:apply_best]}")) |" \
      "$(ratio "${result[$n:apply]}" "${result[$n:old]}") |" \
      "$(ratio "${result[$n:old]}" "${result[$n:copy]}") | $(ratio "${result[$n:apply]}" "${result[$n:copy]}") |"
  done
fi
echo
echo "| payload | resident before start MiB (of it anonymous) | peak while applying MiB | added by the apply MiB | anonymous, largest sample while applying MiB | anonymous after MiB |"
echo "|---|---|---|---|---|---|"
for name in mem64 mem512; do
  echo "| ${name#mem} MiB | $(mib "${result[$name:before]}") ($(mib "${result[$name:anon]}")) | $(mib "${result[$name:peak]}") |" \
    "$(mib "$((result[$name:peak] - result[$name:before]))") | $(mib "${result[$name:anon_peak]}") | $(mib "${result[$name:anon_after]}") |"
done
echo
echo "| payload | start to window s, median (best) | / 64 MiB |"
echo "|---|---|---|"
for name in mem64 mem512; do
  echo "| ${name#mem} MiB | $(fmt "${result[$name:window]}") ($(fmt "${result[$name:window_best]}")) |" \
    "$(ratio "${result[$name:window]}" "${result[mem64:window]}") |"
done
echo
echo "goal: apply / copy <= 1.25; the memory the apply adds does not grow with the payload; checked / unchecked <= 1.10."
echo "goal: anonymous memory <= 32 MiB while applying; start to window with 512 MiB <= 1.2 x with 64 MiB."
