#!/usr/bin/env bash
# Shared by the apply-*.sh cases: a product folder that the installer finds through
# its Start-menu shortcut, patch packages made at test time and packed by pelkorpack,
# and the steps of pressing the start button and reading the outcome.
#
#   apply_product DIR [WINPATH]    the product's folder, found through a shortcut of this case
#   apply_package DIR ENTRY...     a package folder (script, picture) with these "%OutFiles" entries
#   apply_payload PKG ENTRY SIZE|=TEXT   the payload of an entry: SIZE random bytes, or the text
#   apply_random_files DIR < ENTRIES     a file of 4 to 16 KiB of random bytes for each entry
#   apply_expect_tree DIR SNAPSHOT  e2e_expect_tree, with the leftovers named when there are any
#   apply_window_steps             driver steps: the window as it opens, ready to start
#   apply_outcome_steps TEXT [SHOT]  driver steps: the outcome box (a screenshot of it), pressed away
#   apply_after_success_steps / apply_after_failure_steps    the buttons afterwards
#   apply_slow_patch SIZE          the product on a slow drive E:, a patch of one large payload
#   apply_slow_start_steps         driver steps: the window, the start, until the write is under way
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

APPLY_SUCCESS='修正処理が正常に終了しました'
APPLY_FAILURE='修正に失敗しました'
APPLY_START='修正開始(&S)'
APPLY_CANCEL='中止(&C)'
APPLY_EXIT='終了(&X)'

# The shortcut's name in the Programs menu, the "*LinkPath" of this case's packages;
# the installers linked by apply.cmake share one.
apply_link() { printf '%s\n' "${APPLY_LINK:-pelkor-e2e\\$E2E_NAME.lnk}"; }

# The folder a shortcut of this case points into; the installer proposes it. The
# Windows path defaults to the folder's Z: path.
apply_product() { # DIR [WINDOWS-PATH]
  mkdir -p "$1"
  APPLY_FIELD="${2:-$(e2e_winpath "$1")}\\"
  e2e_shortcut programs "$(e2e_text "$(apply_link)")" "$(e2e_text "${APPLY_FIELD}product.exe")"
}

apply_package() { # DIR ENTRY...
  local dir=$1 entry
  shift
  mkdir -p "$dir/files"
  cp "$E2E_SOURCE_DIR/resources/sample/background.bmp" "$dir/background.bmp"
  {
    printf '*PatchType\n\t1\n\n*LinkPath\n\t%s\n\n*Caption\n\t%s\n\n*GameTitle\n\te2e\n\n%%OutFiles\n' \
      "$(apply_link)" "$E2E_NAME"
    for entry in "$@"; do printf '\t%s\n' "$entry"; done
    printf '%%%%\n'
  } | sed 's/$/\r/' | iconv -f UTF-8 -t CP932 >"$dir/script.txt"
}

apply_payload() { # PACKAGE-DIR ENTRY SIZE|=TEXT
  local file=$1/files/${2//\\//}
  mkdir -p "$(dirname "$file")"
  if [[ $3 == =* ]]; then
    printf '%s' "${3#=}" >"$file"
  else
    head -c "$3" /dev/urandom >"$file"
  fi
}

# One process for thousands of files: a head(1) for each would take longer than
# the patch. Entries are read one a line, with "\" between folders.
apply_random_files() { # DIR < ENTRIES
  /usr/bin/python3 -c '
import os, random, sys
for entry in sys.stdin.read().splitlines():
    path = os.path.join(sys.argv[1], *entry.split("\\"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(os.urandom(random.randint(4 << 10, 16 << 10)))
' "$1"
}

apply_expect_tree() { # DIR SNAPSHOT
  local left
  left=$(find "$1" -name '~pelkor*' -printf '%P ' 2>/dev/null || true)
  [ -z "$left" ] || e2e_log "left behind in $1: $left"
  e2e_expect_tree "$1" "$2"
}

apply_window_steps() {
  printf '%s\n' window expect-no-box \
    expect-text 100 "$(e2e_text "$APPLY_FIELD")" \
    expect-text 101 "$(e2e_text "$APPLY_START")" expect-enabled 101 1 \
    expect-text 102 "$(e2e_text "$APPLY_CANCEL")" expect-enabled 102 1
}

apply_outcome_steps() { # TEXT [SCREENSHOT-NAME]
  printf '%s\n' box expect-box-caption pelkorPatch expect-box-text "$(e2e_text "$1")" \
    expect-box-icon no expect-box-buttons 1 \
    expect-text 102 "$(e2e_text "$APPLY_CANCEL")" expect-enabled 101 0 expect-enabled 102 0
  [ -z "${2:-}" ] || printf '%s\n' snapshot-box "$2"
  printf '%s\n' press OK
}

# The start button stays greyed for the rest of the run; the cancel button is back,
# relabelled after success.
apply_after_success_steps() {
  printf '%s\n' expect-no-box expect-enabled 101 0 expect-enabled 102 1 \
    expect-text 102 "$(e2e_text "$APPLY_EXIT")"
}

apply_after_failure_steps() {
  printf '%s\n' expect-no-box expect-enabled 101 0 expect-enabled 102 1 \
    expect-text 102 "$(e2e_text "$APPLY_CANCEL")"
}

# For the cases that watch a patch mid-write, whatever the speed of this machine: the
# product's folder on a slow drive E: (e2e_slow_drive), which holds every write
# back until the driver releases it, and an installer whose one payload, large.bin
# of SIZE bytes, is new to it. Sets APPLY_PRODUCT, APPLY_PACKAGE, APPLY_INSTALLER,
# APPLY_STAGED (the wildcard of the payload's staged file: the installer writes into
# a folder of its own first) and APPLY_CAPTION (the window's caption without
# progress), the last two as driver texts. Needs a private prefix (e2e_new_prefix).
apply_slow_patch() { # SIZE
  local drive=$E2E_RUN_DIR/drive
  APPLY_PRODUCT=$drive/product
  APPLY_PACKAGE=$E2E_RUN_DIR/package
  e2e_slow_drive e "$drive"
  # Gigabytes of scratch: gone whatever the outcome; the log and the picture stay.
  e2e_at_exit "rm -rf '$APPLY_PACKAGE' '$E2E_RUN_DIR/apply.exe' '$drive'"
  apply_product "$APPLY_PRODUCT" 'E:\product'
  apply_package "$APPLY_PACKAGE" large.bin
  apply_payload "$APPLY_PACKAGE" large.bin "$1"
  APPLY_INSTALLER=$(e2e_make_installer apply "$APPLY_PACKAGE")
  APPLY_STAGED=$(e2e_text "${APPLY_FIELD}~pelkor*\\*\\*.new")
  APPLY_CAPTION=$(e2e_text "$E2E_NAME")
}

# After apply_slow_patch: the window as it opens, the start button pressed, and the
# wait until the payload's staged file is being written and the caption shows the
# progress.
apply_slow_start_steps() {
  apply_window_steps
  printf '%s\n' click 101 wait-files "$APPLY_STAGED" 1 wait-progress-caption "$APPLY_CAPTION"
}

# Reads the lines of a steps function into the array named by the first argument.
# The installer on the product's folder as it is: the start button, the outcome
# box with its text (and a screenshot of it, when named), the cancel or exit
# button as the outcome leaves it, and the end of the program.
apply_run_to_outcome() { # INSTALLER OUTCOME-TEXT [SCREENSHOT-NAME]
  local steps=(expect-acp "$E2E_CODEPAGE")
  apply_steps steps apply_window_steps
  steps+=(click 101)
  apply_steps steps apply_outcome_steps "$2" "${3:-}"
  if [ "$2" = "$APPLY_SUCCESS" ]; then
    apply_steps steps apply_after_success_steps
  else
    apply_steps steps apply_after_failure_steps
  fi
  steps+=(click 102 expect-exit 0)
  e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$1")" "${steps[@]}"
}

apply_steps() { # ARRAY-NAME FUNCTION [ARGS...]
  local -n into=$1
  shift
  mapfile -t -O "${#into[@]}" into < <("$@")
}
