#!/usr/bin/env bash
# An installer without its picture: the error display (error icon, captioned with the
# application title) names the missing resource before the window shows; the window
# then opens plain, still titled "FormMain" because the script is never read, with
# an empty field and the start button greyed. Argument: the code page, 1252 or 932.
source "$(dirname "$0")/../lib.sh"
cp=$1
e2e_begin "no_background_cp$cp" "$cp"

installer=$(e2e_linked_installer no-background)

e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$installer")" \
  expect-acp "$cp" \
  box \
  expect-no-window \
  expect-box-caption pelkorPatch \
  expect-box-text "$(e2e_text 'RESOURCE_BACKGROUND リソースが見つかりません')" \
  expect-box-icon yes \
  expect-box-buttons 1 \
  snapshot-box "no-background-box-cp$cp" \
  press OK \
  window \
  expect-no-box \
  expect-client 600x300 \
  expect-caption FormMain \
  expect-text 100 '' \
  expect-enabled 101 0 \
  expect-enabled 102 1 \
  snapshot "no-background-cp$cp" \
  close \
  expect-exit 0
