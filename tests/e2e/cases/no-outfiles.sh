#!/usr/bin/env bash
# A patch of type 1 whose script has no "%OutFiles" section: before the window shows,
# a plain message box (no icon, one OK button, captioned with the application title)
# says why the patch cannot start; then the window opens with the script's caption
# and the start button greyed. Argument: the code page, 1252 or 932.
source "$(dirname "$0")/../lib.sh"
cp=$1
e2e_begin "no_outfiles_cp$cp" "$cp"

installer=$(e2e_linked_installer no-outfiles)
caption=$(e2e_script_value "$E2E_PACKAGES/no-outfiles/script.txt" '*Caption')

e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$installer")" \
  expect-acp "$cp" \
  box \
  expect-no-window \
  expect-box-caption pelkorPatch \
  expect-box-text "$(e2e_text $'初期化に失敗しました\n"OutFiles"セクションが見つかりません')" \
  expect-box-icon no \
  expect-box-buttons 1 \
  snapshot-box "no-outfiles-box-cp$cp" \
  press OK \
  window \
  expect-no-box \
  expect-caption "$(e2e_text "$caption")" \
  expect-text 100 '' \
  expect-enabled 101 0 \
  expect-enabled 102 1 \
  close \
  expect-exit 0
