#!/bin/sh
# Runs a Windows test program under Wine on a display of its own.
#   run_under_wine.sh <prefix> <program.exe> [arguments...]
# The prefix is made on first use and belongs to these tests alone; runs on it
# take turns, and each ends by stopping the prefix's server so that nothing
# outlives the display it was started on.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WINEARCH
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  # A crash ends the process instead of waiting on a dialog nobody answers,
  # and Wine draws the frames itself: no wait of 2 s on every box closed.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w
fi
# The server goes down while the display is still there.
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" sh -c '
  status=0
  wine "$@" || status=$?
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  exit $status' sh "$@"
