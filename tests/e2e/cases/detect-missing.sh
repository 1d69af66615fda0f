#!/usr/bin/env bash
# The sample installer on a machine without the product: before the window shows, a
# plain message box names the shortcut it looked for; the window then opens with an
# empty field and the start button greyed. The same happens when the Programs
# folders hold only things named like the shortcut that are no shortcuts (a folder
# in the user's, a text file in all users'). Choosing a folder afterwards fills the
# field but leaves the start button greyed for the whole run. Argument: the code
# page, 1252 or 932.
source "$(dirname "$0")/../lib.sh"
cp=$1
e2e_begin "detect_missing_cp$cp" "$cp"
e2e_new_prefix "$cp"

sample=$E2E_SOURCE_DIR/resources/sample
installer=$(e2e_make_installer sample "$sample")
link=$(e2e_script_value "$sample/script.txt" '*LinkPath')
message="プログラムメニュー内に${link}が見つかりません
対象ソフトがインストールされていない可能性があります"

not_found() { # SNAPSHOT, then further steps
  local snapshot=$1
  shift
  e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$installer")" \
    expect-acp "$cp" \
    box \
    expect-no-window \
    expect-box-caption pelkorPatch \
    expect-box-text "$(e2e_text "$message")" \
    expect-box-icon no \
    expect-box-buttons 1 \
    snapshot-box "$snapshot" \
    press OK \
    window \
    expect-no-box \
    expect-text 100 '' \
    expect-enabled 101 0 \
    expect-enabled 102 1 \
    "$@" \
    close \
    expect-exit 0
}

not_found "detect-missing-box-cp$cp"

# Entries that carry the shortcut's name but are no shortcut files, made from the
# Linux side (the shell need not know of them: only the file test and the link
# object look at them).
link_unix=${link//\\//}
user_programs="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
common_programs="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
[ -d "$user_programs" ] && [ -d "$common_programs" ] || e2e_fail "the prefix's Programs folders are not where expected"
mkdir -p "$user_programs/$link_unix"
mkdir -p "$(dirname "$common_programs/$link_unix")"
printf 'not a shortcut\r\n' >"$common_programs/$link_unix"

chosen="C:\\pelkor-e2e\\detect-missing-cp$cp\\サンプル製品"
e2e_folder "$(e2e_text "$chosen")"
not_found "detect-not-a-shortcut-box-cp$cp" \
  click-at 310 286 \
  box \
  press CANCEL \
  settle \
  expect-text 100 '' \
  click-at 310 286 \
  box \
  select-folder "$(e2e_text "$chosen")" \
  press OK \
  wait-text 100 "$(e2e_text "$chosen\\")" \
  expect-enabled 101 0
