#!/usr/bin/env bash
# Helpers for the end-to-end cases (tests/e2e/cases/*.sh), sourced by each of them.
#
#   e2e_begin NAME CODEPAGE       locale (1252: C.UTF-8, 932: ja_JP.UTF-8), display and
#                                 the shared prefix of that code page
#   e2e_new_prefix CODEPAGE       switch to a private copy of the template instead
#   e2e_slow_drive LETTER DIR [OPTION...]   a drive of the private prefix whose writes
#                                 crawl until the steps in E2E_RELEASE_DRIVE let them go
#   e2e_drive_direct LETTER DIR   the same drive without the slow drive in between
#   e2e_windows_pid EXE           the Linux process of a Windows program that runs now
#   e2e_pack NAME DIR [OPTION...] pelkorpack on a package folder; its exit status, its
#                                 messages in NAME.pack.log of the case
#   e2e_make_installer NAME DIR [OPTION...]  pack a package folder with pelkorpack; prints the exe
#   e2e_inspect_installer --list|--verify EXE   what pelkorpack says of a built installer
#   e2e_linked_installer NAME     the installer the build linked with a package the packer refuses
#   e2e_drive ARGS...             run the driver (screenshots on its request); its status
#   e2e_shortcut KIND LNK TARGET  a shortcut in the prefix's Programs folders
#   e2e_folder PATH               a folder of the prefix, made from the Windows side
#   e2e_text TEXT                 a UTF-8 text as a driver argument (@file)
#   e2e_script_value SCRIPT KEY   a "*" value of a code page 932 script, as UTF-8
#   e2e_winpath PATH              the Windows path (Z:) of a Linux path
#   e2e_tree_snapshot DIR         sha256 list of a folder, for byte-for-byte comparisons
#   e2e_expect_tree DIR SNAPSHOT  fail unless the folder is as in the snapshot
#   e2e_fail TEXT                 end the case as failed
#
# The environment comes from tests/e2e/CMakeLists.txt (E2E_DRIVER, E2E_INSTALLER,
# E2E_PACKER, E2E_PACKAGES, E2E_LINKED_INSTALLERS, E2E_BUILD_DIR, E2E_SOURCE_DIR).
# Screenshots land in $E2E_BUILD_DIR/e2e-artifacts, scratch files in
# $E2E_BUILD_DIR/tests/e2e/runs/<name>.

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"

: "${E2E_DRIVER:?E2E_DRIVER is not set: run the cases through ctest}"
E2E_ARTIFACTS=${E2E_ARTIFACTS:-$E2E_BUILD_DIR/e2e-artifacts}
E2E_TIMEOUT=${E2E_TIMEOUT:-30}

E2E_CLEANUPS=()
E2E_EXIT_STATUS=0
e2e_cleanup() {
  E2E_EXIT_STATUS=$?
  local i
  for ((i = ${#E2E_CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${E2E_CLEANUPS[i]}" || true; done
}
trap e2e_cleanup EXIT
e2e_at_exit() { E2E_CLEANUPS+=("$1"); }

e2e_fail() {
  printf '[e2e] FAIL: %s\n' "$*" >&2
  exit 1
}

e2e_winpath() {
  local p
  p=$(realpath -m "$1")
  printf 'Z:%s\n' "${p//\//\\}"
}

# ---------------------------------------------------------------- set-up

e2e_use_codepage() {
  case $1 in
    932) export LC_ALL=ja_JP.UTF-8 ;;
    1252) export LC_ALL=C.UTF-8 ;;
    *) e2e_die "code page $1: the cases run under 1252 or 932" ;;
  esac
  E2E_CODEPAGE=$1
}

# The display of the whole run (run-e2e.sh exports E2E_DISPLAY), or an Xvfb of this
# case's own that ends with it.
e2e_display() {
  if e2e_display_alive "${E2E_DISPLAY:-}"; then
    export DISPLAY=$E2E_DISPLAY
    return 0
  fi
  local fifo n="" pid
  fifo=$E2E_RUN_DIR/xvfb-fd
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" </dev/null >"$E2E_RUN_DIR/xvfb.log" 2>&1 &
  pid=$!
  read -r -t 20 n <"$fifo" || true
  [ -n "$n" ] || e2e_die "Xvfb did not start"
  e2e_at_exit "kill $pid"
  export DISPLAY=:$n
}

# Copies the template for a code page into place, once, whoever asks first.
e2e_ensure_shared_prefix() {
  local prefix=$1 cp=$2
  [ -f "$prefix/system.reg" ] && return 0
  e2e_template
  (
    flock 9
    [ -f "$prefix/system.reg" ] || e2e_prefix_from_template "$prefix" "$cp" 9>&-
  ) 9>"$prefix.lock"
}

# Unmounts a file system of a case, lazily when something still holds it, and ends
# the process that served it.
e2e_unmount() { # MOUNTPOINT [PID]
  fusermount -u "$1" 2>/dev/null || umount "$1" 2>/dev/null || umount -l "$1" 2>/dev/null ||
    fusermount -uz "$1" 2>/dev/null || true
  if [ -n "${2:-}" ]; then
    kill "$2" 2>/dev/null || true
    wait "$2" 2>/dev/null || true
  fi
}

# What a case that was killed (a ctest timeout) left mounted below DIR, deepest first.
e2e_unmount_below() { # DIR
  local mountpoint
  awk -v dir="$1/" 'index($5, dir) == 1 {print $5}' /proc/self/mountinfo | sort -r |
    while read -r mountpoint; do e2e_unmount "$mountpoint"; done
}

# NAME CODEPAGE: the start of every case.
e2e_begin() {
  E2E_NAME=$1
  E2E_RUN_DIR=$E2E_BUILD_DIR/tests/e2e/runs/$E2E_NAME
  e2e_unmount_below "$E2E_RUN_DIR"
  rm -rf "$E2E_RUN_DIR"
  mkdir -p "$E2E_RUN_DIR" "$E2E_ARTIFACTS"
  e2e_wine_env
  e2e_use_codepage "$2"
  e2e_display
  export WINEPREFIX
  WINEPREFIX=$(e2e_codepage_prefix "$2")
  e2e_ensure_shared_prefix "$WINEPREFIX" "$2"
  e2e_log "$E2E_NAME: code page $2, prefix $WINEPREFIX, display $DISPLAY"
}

# For cases that change the prefix (shortcuts, shell folders, drives): a copy of the
# template of its own, primed for the case's code page, removed when the case passes.
e2e_new_prefix() {
  e2e_template
  WINEPREFIX=$E2E_WINE_DIR/prefixes/$E2E_NAME
  e2e_prefix_from_template "$WINEPREFIX" "$E2E_CODEPAGE"
  # Kept after a failure, for a look inside; ~700 MB otherwise wasted.
  e2e_at_exit "[ \$E2E_EXIT_STATUS != 0 ] || rm -rf '$WINEPREFIX'"
  e2e_at_exit "WINEPREFIX='$WINEPREFIX' e2e_server_stop"
  e2e_log "$E2E_NAME: private prefix $WINEPREFIX"
}

# A drive on which the installer is seen writing on any machine: a FUSE file system
# over DIR (tests/e2e/slow-drive.py), linked as LETTER: in the case's private prefix
# (e2e_new_prefix first). Every write call waits 25 ms until the driver runs the
# steps in E2E_RELEASE_DRIVE, which let the rest go at full speed: a case puts them
# after the checks that need the write in progress. The OPTIONs go to slow-drive.py
# (paces for names, a stop at a name, another pace for writes: see there). The
# release is the file E2E_RELEASE_FILE, which a case may also make or remove from
# the Linux side. Read the results in DIR, after the driver. Unmounted when the
# case ends.
e2e_slow_drive() { # LETTER DIR [OPTION...]
  local letter=$1 dir=$2 where=$E2E_RUN_DIR/slow-drive pid i
  shift 2
  E2E_RELEASE_FILE=$E2E_RUN_DIR/slow-drive.release
  [[ $WINEPREFIX == "$E2E_WINE_DIR/prefixes/"* ]] || e2e_fail "e2e_slow_drive: call e2e_new_prefix first"
  [ -c /dev/fuse ] || e2e_fail "a slow drive needs /dev/fuse"
  mkdir -p "$dir" "$where"
  rm -f "$E2E_RELEASE_FILE"
  /usr/bin/python3 "$E2E_SOURCE_DIR/tests/e2e/slow-drive.py" "$@" "$dir" "$where" "$E2E_RELEASE_FILE" \
    </dev/null >>"$E2E_RUN_DIR/slow-drive.log" 2>&1 &
  pid=$!
  e2e_at_exit "e2e_unmount '$where' $pid"
  # Its server first: nothing of Wine's may still hold the drive.
  e2e_at_exit "WINEPREFIX='$WINEPREFIX' e2e_server_stop"
  for ((i = 0; i < 200; i++)); do
    mountpoint -q "$where" && break
    kill -0 "$pid" 2>/dev/null || e2e_fail "the slow drive did not mount: $(cat "$E2E_RUN_DIR/slow-drive.log")"
    sleep 0.1
  done
  mountpoint -q "$where" || e2e_fail "the slow drive is not mounted after 20 s"
  ln -sfn "$where" "$WINEPREFIX/dosdevices/${letter,,}:"
  E2E_RELEASE_DRIVE=(make-file "$(e2e_text "$(e2e_winpath "$E2E_RELEASE_FILE")")")
  e2e_log "$E2E_NAME: slow drive ${letter^^}: over $dir${*:+ ($*)}"
}

# Links LETTER: straight to DIR, around its slow drive, for the runs after the one
# that had to be caught in the act: they see the same files at full speed, and as
# the same files, for the drive hands on the folder's own inode numbers and Wine
# gives both the same volume serial number. Only from then on may a case change
# what Wine has seen in DIR itself: the kernel's caches of the slow drive would
# not notice.
e2e_drive_direct() { # LETTER DIR
  ln -sfn "$(realpath "$2")" "$WINEPREFIX/dosdevices/${1,,}:"
  e2e_log "$E2E_NAME: drive ${1^^}: straight to $2"
}

# ---------------------------------------------------------------- installers

# Runs a Windows program of the build (or a native one) with Wine's noise kept aside.
e2e_wine() {
  wine "$@" 2>>"$E2E_RUN_DIR/wine.log"
}

# pelkorpack on a package folder, writing NAME.exe of the case, with the packer's
# options after the folder's; its exit status. Its complaints (with Wine's
# noise) go to NAME.pack.log of the case.
e2e_pack() { # NAME PACKAGE-DIR [PACKER-OPTION...]
  local out=$E2E_RUN_DIR/$1.exe log=$E2E_RUN_DIR/$1.pack.log dir=$2
  shift 2
  if [[ $E2E_PACKER == *.exe ]]; then
    wine "$E2E_PACKER" "$@" --stub "$(e2e_winpath "$E2E_INSTALLER")" -o "$(e2e_winpath "$out")" \
      "$(e2e_winpath "$dir")" >&2 2>"$log"
  else
    "$E2E_PACKER" "$@" --stub "$E2E_INSTALLER" -o "$out" "$dir" >&2 2>"$log"
  fi
}

e2e_make_installer() { # NAME PACKAGE-DIR [PACKER-OPTION...]
  e2e_pack "$@" || e2e_fail "pelkorpack refused $2: $(cat "$E2E_RUN_DIR/$1.pack.log")"
  printf '%s\n' "$E2E_RUN_DIR/$1.exe"
}

# pelkorpack on a built installer (--list, --verify); prints all it says, its
# messages included, on stdout and returns its status.
e2e_inspect_installer() { # --list|--verify INSTALLER
  if [[ $E2E_PACKER == *.exe ]]; then
    wine "$E2E_PACKER" "$1" "$(e2e_winpath "$2")" 2>&1 | tr -d '\r'
  else
    "$E2E_PACKER" "$1" "$2" 2>&1
  fi
}

e2e_linked_installer() { # NAME
  local exe=$E2E_LINKED_INSTALLERS/$1.exe
  [ -f "$exe" ] || e2e_fail "no linked installer $exe: build the win64 preset"
  printf '%s\n' "$exe"
}

# The Linux process that runs a Windows program started from EXE: Wine puts the
# program's Windows path first on its command line. The driver, which names the
# installer among its own arguments, does not match.
e2e_windows_pid() { # EXE
  local want proc first
  want=$(e2e_winpath "$1")
  for proc in /proc/[0-9]*; do
    first=
    IFS= read -r -d '' first 2>/dev/null <"$proc/cmdline" || [ -n "$first" ] || continue
    if [ "${first,,}" = "${want,,}" ]; then
      printf '%s\n' "${proc#/proc/}"
      return 0
    fi
  done
  return 1
}

# ---------------------------------------------------------------- driver

e2e_screenshot() { # NAME X Y W H
  local out=$E2E_ARTIFACTS/$1.png
  import -display "$DISPLAY" -window root -crop "${4}x${5}+${2}+${3}" +repage "$out" 2>>"$E2E_RUN_DIR/import.log" ||
    e2e_log "screenshot $1 failed (see $E2E_RUN_DIR/import.log)"
  e2e_log "screenshot $out"
}

# Runs the driver; prints its report, takes the screenshots it asks for, and returns
# its exit status (0 every step passed, 1 a step failed, 2 usage). Talks to it over
# two FIFOs (bash closes a coproc's pipes the moment it exits, losing its last lines).
e2e_drive() {
  local line name x y w h pid out in status=0
  local to=$E2E_RUN_DIR/driver.stdin from=$E2E_RUN_DIR/driver.stdout
  rm -f "$to" "$from"
  mkfifo "$to" "$from"
  wine "$E2E_DRIVER" "$@" <"$to" >"$from" 2>>"$E2E_RUN_DIR/wine.log" &
  pid=$!
  # Same order as the driver's side opens them: no deadlock.
  exec {in}>"$to" {out}<"$from"
  while IFS= read -r line <&"$out"; do
    line=${line%$'\r'}
    printf '%s\n' "$line" | tee -a "$E2E_RUN_DIR/driver.log"
    case $line in
      "SNAPSHOT "*)
        read -r _ name x y w h <<<"$line"
        e2e_screenshot "$name" "$x" "$y" "$w" "$h"
        echo go >&"$in"
        ;;
      "DONE "*) break ;;
    esac
  done
  exec {in}>&- {out}<&-
  wait "$pid" || status=$?
  return $status
}

# e2e_drive that must pass.
e2e_run() {
  e2e_drive "$@" || e2e_fail "the driver reported a failure (exit $?)"
}

e2e_shortcut() { # programs|common-programs RELATIVE-LNK TARGET (driver text syntax)
  e2e_wine "$E2E_DRIVER" --make-shortcut "$@" || e2e_fail "cannot make the shortcut $2"
}

# The folder browser sometimes cannot select a folder made from the Linux side
# while the wineserver runs; one made through the shell it can.
e2e_folder() { # PATH (driver text syntax)
  e2e_wine "$E2E_DRIVER" --make-folder "$1" || e2e_fail "cannot make the folder $1"
}

# ---------------------------------------------------------------- texts

# Writes a UTF-8 text to a file and prints the driver argument that names it: texts
# reach the driver intact whatever the locale.
e2e_text() {
  local file
  file=$(mktemp "$E2E_RUN_DIR/text.XXXXXX")
  printf '%s' "$1" >"$file"
  printf '@%s\n' "$(e2e_winpath "$file")"
}

# The value under a "*" key of a code page 932 script, decoded: the line after the
# key line with blanks trimmed (enough for scripts without escapes).
e2e_script_value() { # SCRIPT KEY
  iconv -f CP932 -t UTF-8 "$1" | tr -d '\r' |
    awk -v key="$2" 'found {sub(/^[ \t]+/, ""); sub(/[ \t]+$/, ""); print; exit} $0 == key {found = 1}'
}

# ---------------------------------------------------------------- folders

# One line per entry: "d path" for a folder, "<sha256> path" for a file, sorted.
e2e_tree_snapshot() { # DIR
  (
    cd "$1"
    find . -mindepth 1 -type d -printf 'd %P\n'
    find . -type f -printf '%P\0' | xargs -0 -r sha256sum | sed 's/  / /'
  ) | LC_ALL=C sort -k2
}

e2e_expect_tree() { # DIR SNAPSHOT-FILE
  local now
  now=$(mktemp "$E2E_RUN_DIR/tree.XXXXXX")
  e2e_tree_snapshot "$1" >"$now"
  diff -u "$2" "$now" >&2 || e2e_fail "$1 changed"
}
