#!/bin/bash
# What the apply benchmarks share, sourced by them: a display and a Wine prefix of
# their own, the installers packed from package folders, the driver run with a
# hook at its `snapshot` steps, and the arithmetic of the tables.
#
# bench_begin DATA     checks BUILD's programs, starts Xvfb, the prefix and its
#                      server (stopped at exit); sets installer_stub, packer, driver, log
# bench_shortcut DIR   the installers' Start-menu shortcut, to DIR\product.exe
# bench_script NAME ENTRY...   a script with caption NAME and those entries (stdout)
# pack_installer PACKAGE STUB OUT [OPTION...]   $data/OUT.exe, packed when older than stub or packer
# drive_with_hook NAME HOOK STEPS...   the driver on $data/NAME.exe; HOOK runs at each snapshot
# installer_pid NAME, status_kib PID KEY, median, best, fmt, sub, ratio, winpath, text, now

bench_begin() { # DATA
  data=$1
  installer_stub=$BUILD/app/pelkorPatch.exe
  packer=$BUILD/tools/pack/pelkorpack.exe
  driver=$BUILD/tests/e2e/driver.exe
  local f
  for f in "$installer_stub" "$packer" "$driver"; do
    [ -f "$f" ] || { echo "missing $f: build the win64 preset first" >&2; exit 1; }
  done
  export E2E_BUILD_DIR=$BUILD
  source "$root/tests/e2e/wine-prefix.sh"
  e2e_wine_env
  export LC_ALL=C.UTF-8
  mkdir -p "$data"
  log=$data/bench.log
  : >"$log"
  # A display of our own: the installer's windows stay off the one the e2e cases
  # take screenshots of.
  local fifo=$data/xvfb-fd number
  rm -f "$fifo" && mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" </dev/null >>"$log" 2>&1 &
  xvfb_pid=$!
  read -r -t 20 number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$number
  export WINEPREFIX=$data/prefix
  trap bench_end EXIT
  e2e_template
  [ -f "$WINEPREFIX/system.reg" ] || e2e_prefix_from_template "$WINEPREFIX" 1252
  e2e_server_start
}

bench_end() {
  e2e_server_stop
  kill "$xvfb_pid" 2>/dev/null || true
}

winpath() { local p; p=$(realpath -m "$1"); printf 'Z:%s\n' "${p//\//\\}"; }
# A text as the driver takes it on its command line: backslashes doubled.
text() { printf '%s\n' "${1//\\/\\\\}"; }
now() { date +%s.%N; }

bench_shortcut() { # TARGET-DIR
  wine "$driver" --make-shortcut programs "$(text 'bench\apply.lnk')" "$(text "$(winpath "$1")\\product.exe")" \
    >>"$log" 2>&1 || { echo "cannot make the shortcut, see $log" >&2; exit 1; }
}

bench_script() { # CAPTION ENTRY...
  local caption=$1 entry
  shift
  printf '*PatchType\r\n\t1\r\n\r\n*LinkPath\r\n\tbench\\apply.lnk\r\n\r\n*Caption\r\n\t%s\r\n\r\n' "$caption"
  printf '%%OutFiles\r\n'
  for entry in "$@"; do printf '\t%s\r\n' "$entry"; done
  printf '%%%%\r\n'
}

pack_installer() { # PACKAGE STUB OUT [OPTION...]
  local out=$data/$3.exe
  if [ ! -f "$out" ] || [ "$2" -nt "$out" ] || [ "$packer" -nt "$out" ]; then
    echo "packing $3" >&2
    wine "$packer" "${@:4}" --stub "$(winpath "$2")" -o "$(winpath "$out")" "$(winpath "$data/packages/$1")" >>"$log" 2>&1
  fi
}

# The success box's text, as the driver takes it.
BENCH_SUCCESS=$(printf '\\u%04x' 0x4fee 0x6b63 0x51e6 0x7406 0x304c 0x6b63 0x5e38 0x306b 0x7d42 0x4e86 0x3057 0x307e 0x3057 0x305f)

# The milliseconds a `time LABEL` step printed, from the driver's output.
time_of() { sed -n "s/.*time \"$1\" -> \\([0-9.]*\\) ms.*/\\1/p" <<<"$2"; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
largest() { printf '%s\n' "$@" | sort -g | tail -1; }
fmt() { printf '%.2f' "$1"; }
sub() { echo "$1 - $2" | bc -l; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

# The installer's own Linux process (not the driver, whose command line names it too).
# Wine shows a program's command line with its Windows path (Z:\...\NAME.exe).
installer_pid() { # NAME
  local p
  for p in $(pgrep -f "[\\/]$1\.exe( |\$)"); do
    tr '\0' ' ' <"/proc/$p/cmdline" | grep -q 'driver.exe' || { echo "$p"; return 0; }
  done
  return 1
}

status_kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

# Runs the installer through the driver; at each `snapshot NAME` step the hook
# runs with NAME and the installer's pid, and the driver goes on once it returns.
# The driver's output goes to the log, and its lines to DRIVER_OUT.
drive_with_hook() { # NAME HOOK STEPS...
  local name=$1 hook=$2 line in out pid
  shift 2
  local to=$data/driver.in from=$data/driver.out
  rm -f "$to" "$from" && mkfifo "$to" "$from"
  wine "$driver" --timeout 300 "$(winpath "$data/$name.exe")" "$@" <"$to" >"$from" 2>>"$log" &
  pid=$!
  exec {in}>"$to" {out}<"$from"
  DRIVER_OUT=
  while IFS= read -r line <&"$out"; do
    line=${line%$'\r'}
    printf '%s\n' "$line" >>"$log"
    DRIVER_OUT+=$line$'\n'
    case $line in
      "SNAPSHOT "*)
        local ipid
        ipid=$(installer_pid "$name") || { echo "the installer's process is not to be found" >&2; exit 1; }
        "$hook" "$(cut -d' ' -f2 <<<"$line")" "$ipid"
        echo go >&"$in"
        ;;
      "DONE fail"*) echo "the installer run failed, see $log" >&2; exit 1 ;;
      "DONE "*) break ;;
    esac
  done
  exec {in}>&- {out}<&-
  wait "$pid"
}
