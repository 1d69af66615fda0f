#!/usr/bin/env bash
# The sample installer, packed by pelkorpack, on a machine where the sample product is
# installed: it finds the product through its Start-menu shortcut and opens its window
# with the script's caption, the product's folder in the read-only field, and the
# start button enabled. Run once per code page (1252 or 932, the argument): the
# window's texts are converted from code page 932 whatever the system's code page.
source "$(dirname "$0")/../lib.sh"
cp=$1
e2e_begin "window_cp$cp" "$cp"

sample=$E2E_SOURCE_DIR/resources/sample
installer=$(e2e_make_installer sample "$sample")
caption=$(e2e_script_value "$sample/script.txt" '*Caption')
link=$(e2e_script_value "$sample/script.txt" '*LinkPath')
# Under 932 the product's program lies in a folder whose name ends in 表, whose second
# byte in code page 932 is "\": the field must still show the whole folder. Under 1252
# the folder name is ASCII: Wine writes a shortcut's target only as an ANSI path in
# the process's code page, so a Japanese target written under 1252 is stored as "?"s
# (Windows would add the UTF-16 path). The shortcut's own Japanese name is found
# under both code pages.
if [ "$cp" = 932 ]; then
  product_dir='C:\pelkor-e2e\サンプル製品\ソフト表\'
else
  product_dir='C:\pelkor-e2e\SampleProduct\'
fi
e2e_shortcut programs "$(e2e_text "$link")" "$(e2e_text "${product_dir}sample.exe")"

e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$installer")" \
  expect-acp "$cp" \
  window \
  expect-no-box \
  expect-client 600x300 \
  expect-centred \
  expect-window-style 0x00CF0000 0x00CA0000 \
  expect-caption "$(e2e_text "$caption")" \
  expect-control 100 Edit \
  expect-style 100 0x0800 0x0800 \
  expect-text 100 "$(e2e_text "$product_dir")" \
  expect-control 101 Button \
  expect-text 101 "$(e2e_text '修正開始(&S)')" \
  expect-enabled 101 1 \
  expect-control 102 Button \
  expect-text 102 "$(e2e_text '中止(&C)')" \
  expect-enabled 102 1 \
  snapshot "window-cp$cp" \
  click 102 \
  expect-exit 0
