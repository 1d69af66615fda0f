#!/usr/bin/env bash
# The word "ここ" under the field opens the shell's folder browser, titled with the
# product's name and opened on the field's folder; Cancel leaves the field alone, OK
# puts the chosen folder there with a trailing "\", and the start button keeps its
# state. Argument: the code page, 1252 or 932.
source "$(dirname "$0")/../lib.sh"
cp=$1
e2e_begin "browse_choose_cp$cp" "$cp"

sample=$E2E_SOURCE_DIR/resources/sample
installer=$(e2e_make_installer sample "$sample")
link=$(e2e_script_value "$sample/script.txt" '*LinkPath')
title=$(e2e_script_value "$sample/script.txt" '*GameTitle')
browser_title="\"$title\"がインストールされているディレクトリを指定してください"

# The shortcut names the product's folder in capitals, the disk in mixed case: the
# field first shows the shortcut's spelling, and only a browser that really hands
# back the preselected folder makes it the disk's. Under 1252 the product folder is
# ASCII: Wine stores a shortcut's target only as an ANSI path of the saving
# process's code page, so a Japanese one would come back as "?"s.
base="C:\\pelkor-e2e\\browse-cp$cp"
if [ "$cp" = 932 ]; then
  product="$base\\Sample\\サンプル製品"
  shortcut_target="${base^^}\\SAMPLE\\サンプル製品\\sample.exe"
else
  product="$base\\Sample\\SampleProduct"
  shortcut_target="${base^^}\\SAMPLE\\SAMPLEPRODUCT\\sample.exe"
fi
detected="${shortcut_target%\\*}\\"
# Ends in 表, whose second byte in code page 932 is "\": the field must still gain one.
other="$base\\別の製品\\ソフト表"
e2e_folder "$(e2e_text "$product")"
e2e_folder "$(e2e_text "$other")"
e2e_shortcut programs "$(e2e_text "$link")" "$(e2e_text "$shortcut_target")"

# "ここ" is drawn at (304,280); with the test fonts its text covers x 304-321 and
# y 280-292 of the 20 x 12 label. The label's own box reaches x 323: a click at x
# 322 is on the label but beside the word.
word=(click-at 310 286)
e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$installer")" \
  expect-acp "$cp" \
  window \
  expect-no-box \
  expect-text 100 "$(e2e_text "$detected")" \
  expect-enabled 101 1 \
  click-at 303 286 click-at 322 286 click-at 310 279 click-at 310 293 \
  settle \
  expect-no-box \
  click-at 304 280 \
  box \
  expect-box-item 14146 "$(e2e_text "$browser_title")" \
  expect-browser-selection "$(e2e_text "$product")" \
  snapshot-browser "browse-open-cp$cp" \
  press CANCEL \
  settle \
  expect-text 100 "$(e2e_text "$detected")" \
  click-at 321 292 \
  box \
  expect-browser-selection "$(e2e_text "$product")" \
  press OK \
  wait-text 100 "$(e2e_text "$product\\")" \
  expect-enabled 101 1 \
  "${word[@]}" \
  box \
  select-folder "$(e2e_text "$other")" \
  press OK \
  wait-text 100 "$(e2e_text "$other\\")" \
  "${word[@]}" \
  box \
  expect-browser-selection "$(e2e_text "$other")" \
  select-folder 'C:\\' \
  press OK \
  wait-text 100 'C:\\' \
  expect-enabled 101 1 \
  "${word[@]}" \
  box \
  expect-browser-selection 'C:\\' \
  press CANCEL \
  settle \
  expect-text 100 'C:\\' \
  snapshot "browse-chosen-cp$cp" \
  close \
  expect-exit 0
