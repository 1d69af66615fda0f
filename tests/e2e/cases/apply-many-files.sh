#!/usr/bin/env bash
# Shared by apply-crash.sh and apply-lock.sh: a patch of MANY_FILES (by default
# 2,000) replaced files, 4 to 16 KiB each in folders of 50, over a product folder
# on a slow drive, and a second patch over some of the same files.
#
#   many_begin NAME CODEPAGE DRIVE-OPTION...   e2e_begin, a private prefix, the slow
#                                  drive E: (slow-drive.py options), the first installer
#   many_second                    the second installer
#   many_product NAME              E:\NAME as before the patches, found through the
#                                  case's shortcut; sets MANY_PRODUCT (its Linux path)
#   many_count new|old             the installer's new or old files in MANY_PRODUCT
#   many_journal_says LINE         the journal in MANY_PRODUCT holds that line
#   many_folder_shows              both counts and the journal's blocks, for a log
#   many_entry N                   the entry of payload N of the first patch
#   many_pid EXE                   the Linux process of the installer, once it runs
#   many_wait_for PID COMMAND...   until COMMAND holds (in a background job); kills
#                                  the installer and fails when the patch ends first
#   many_run INSTALLER SUCCESS|FAILURE|KILLED STEP...   one run: the window, the
#                                  start button, the STEPs, the outcome box, the end
#
# MANY_FIRST, MANY_SECOND: the installers; MANY_BEFORE, MANY_AFTER: folders as the
# product is before and after the first patch; MANY_SECOND_PACKAGE: the second patch.
source "$(dirname "${BASH_SOURCE[0]}")/apply-common.sh"

MANY_FILES=${MANY_FILES:-2000}

many_entries() { # FIRST STEP
  local i
  for ((i = $1; i < MANY_FILES; i += $2)); do printf 'd%02d\\f%04d.dat\n' $((i / 50)) "$i"; done
}

many_entry() { many_entries "$1" "$MANY_FILES"; }

# A package with random payloads for the ENTRIES (one a line).
many_package() { # DIR < ENTRIES
  local -a entries
  mapfile -t entries
  apply_package "$1" "${entries[@]}"
  printf '%s\n' "${entries[@]}" | apply_random_files "$1/files"
}

# DIR: a copy of FROM-DIR with the package's payloads over what it held.
many_state() { # DIR FROM-DIR PACKAGE-DIR
  cp -a "$2" "$1"
  cp -r "$3/files/." "$1/"
}

# The drive's folder lies in memory where there is room: a flush of each of
# thousands of files on a busy disk would take longer than the paces, which are
# what set the time of each phase. The folder, the new files and the kept ones
# take some 60 MB; a container's /dev/shm may have only 64.
many_drive_folder() {
  if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 {print $4}')" -ge $((512 << 10)) ]; then
    mktemp -d /dev/shm/pelkor-e2e.XXXXXX
  else
    printf '%s\n' "$E2E_RUN_DIR/drive"
  fi
}

many_begin() { # NAME CODEPAGE DRIVE-OPTION...
  local name=$1 cp=$2 runs
  shift 2
  e2e_begin "$name" "$cp"
  e2e_new_prefix "$cp"
  runs=$E2E_RUN_DIR
  MANY_DRIVE=$(many_drive_folder)
  # Tens of megabytes: the folders go whatever the outcome, the scratch of the run
  # once it passed.
  e2e_at_exit "rm -rf '$MANY_DRIVE'"
  e2e_at_exit "[ \$E2E_EXIT_STATUS != 0 ] || rm -rf '$runs'/*.exe '$runs'/package-* '$runs'/state-*"
  e2e_slow_drive e "$MANY_DRIVE" "$@"

  local before=$runs/state-before
  mkdir -p "$before"
  many_entries 0 1 | apply_random_files "$before"
  printf 'unrelated\r\n' >"$before/product.exe"
  printf 'old readme\r\n' >"$before/readme.txt"
  many_entries 0 1 | many_package "$runs/package-first"
  MANY_FIRST=$(e2e_make_installer first "$runs/package-first")
  MANY_BEFORE=$before
  MANY_AFTER=$runs/state-after
  many_state "$MANY_AFTER" "$before" "$runs/package-first"
}

# Replaces every 20th file of the first patch, early and late ones, a file that
# the first patch leaves alone, and adds two.
many_second() {
  MANY_SECOND_PACKAGE=$E2E_RUN_DIR/package-second
  {
    many_entries 0 20
    printf '%s\n' readme.txt extra.dat 'd39\extra.dat'
  } | many_package "$MANY_SECOND_PACKAGE"
  MANY_SECOND=$(e2e_make_installer second "$MANY_SECOND_PACKAGE")
}

many_product() { # NAME
  MANY_PRODUCT=$MANY_DRIVE/$1
  cp -a "$MANY_BEFORE" "$MANY_PRODUCT"
  apply_product "$MANY_PRODUCT" "E:\\$1"
}

many_count() { find "$MANY_PRODUCT" -path "*/~pelkor*/*.$1" | wc -l; }

# A line of the journal, which ends its lines with CR LF.
many_journal_says() {
  local journal=$MANY_PRODUCT/~pelkor.journal
  [ -f "$journal" ] && grep -qx -e "$1"$'\r' "$journal"
}

many_folder_shows() {
  local blocks=plan word
  [ -f "$MANY_PRODUCT/~pelkor.journal" ] || blocks=none
  for word in staged done; do many_journal_says $word && blocks+=" $word"; done
  printf '%s new files, %s old files, journal: %s' "$(many_count new)" "$(many_count old)" "$blocks"
}

many_pid() { # EXE
  local i
  for ((i = 0; i < 3000; i++)); do
    e2e_windows_pid "$1" && return 0
    sleep 0.01
  done
  e2e_fail "the installer's process did not show up"
}

# The patch has ended when its journal came and went. Ending the installer then
# spares the driver its wait for an end that would not come.
many_wait_for() { # PID COMMAND...
  local pid=$1 seen=0
  shift
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || e2e_fail "the installer ended before $*"
    if [ -f "$MANY_PRODUCT/~pelkor.journal" ]; then
      seen=1
    elif [ $seen = 1 ]; then
      kill -KILL "$pid"
      e2e_fail "the patch ended before $*"
    fi
    sleep 0.01
  done
}

# KILLED: the case kills the installer meanwhile; Wine gives a process killed from
# Linux the exit code 0.
many_run() { # INSTALLER SUCCESS|FAILURE|KILLED STEP...
  local installer=$1 outcome=$2 steps=(expect-acp "$E2E_CODEPAGE")
  shift 2
  apply_steps steps apply_window_steps
  steps+=(click 101 "$@")
  case $outcome in
    SUCCESS)
      apply_steps steps apply_outcome_steps "$APPLY_SUCCESS"
      apply_steps steps apply_after_success_steps
      ;;
    FAILURE)
      apply_steps steps apply_outcome_steps "$APPLY_FAILURE"
      apply_steps steps apply_after_failure_steps
      ;;
  esac
  [ "$outcome" = KILLED ] || steps+=(click 102)
  steps+=(expect-exit 0)
  e2e_run --timeout 300 "$(e2e_winpath "$installer")" "${steps[@]}"
}
