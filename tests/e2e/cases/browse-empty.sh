#!/usr/bin/env bash
# A patch whose script names no shortcut ("*LinkPath" missing) opens with an empty
# field and the start button enabled; the folder browser then starts from the empty
# text, its title carries the product title's "%" signs as they are, Cancel keeps the
# field empty, and a chosen folder fills it with a trailing "\". Argument: the code
# page, 1252 or 932.
source "$(dirname "$0")/../lib.sh"
cp=$1
e2e_begin "browse_empty_cp$cp" "$cp"

installer=$(e2e_linked_installer no-linkpath)
title=$(e2e_script_value "$E2E_PACKAGES/no-linkpath/script.txt" '*GameTitle')
[[ $title == *%* ]] || e2e_fail "the package's title should hold a \"%\""
browser_title="\"$title\"がインストールされているディレクトリを指定してください"

chosen="C:\\pelkor-e2e\\browse-empty-cp$cp\\表示ソフト"
e2e_folder "$(e2e_text "$chosen")"

e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$installer")" \
  expect-acp "$cp" \
  window \
  expect-no-box \
  expect-text 100 '' \
  expect-enabled 101 1 \
  click-at 310 286 \
  box \
  expect-box-item 14146 "$(e2e_text "$browser_title")" \
  press CANCEL \
  settle \
  expect-text 100 '' \
  click-at 310 286 \
  box \
  select-folder "$(e2e_text "$chosen")" \
  press OK \
  wait-text 100 "$(e2e_text "$chosen\\")" \
  expect-enabled 101 1 \
  close \
  expect-exit 0
