#!/usr/bin/env bash
# The sample installer, packed by pelkorpack, finds the product through its Start-menu
# shortcut: first with the shortcut only in the Programs folder of all users, then,
# once the user's own Programs folder holds one to another folder as well, from the
# user's. The field shows the folder of the shortcut's target with a trailing "\" and
# the start button is enabled. The installer restricts DLL loading to the system
# folder before anything else runs, so these runs also show that the shell's link
# object loads under that restriction. Argument: the code page, 1252 or 932.
source "$(dirname "$0")/../lib.sh"
cp=$1
e2e_begin "detect_found_cp$cp" "$cp"
e2e_new_prefix "$cp"

sample=$E2E_SOURCE_DIR/resources/sample
installer=$(e2e_make_installer sample "$sample")
link=$(e2e_script_value "$sample/script.txt" '*LinkPath')

# Japanese targets only under 932: Wine stores a shortcut's target only as an ANSI
# path of the saving process's code page, so under 1252 the product folders are ASCII.
# Under 932, 表 ends the common folder's name and the user's program is 年表.exe: the
# second byte of 表 is "\" in code page 932 and must not count as a delimiter.
if [ "$cp" = 932 ]; then
  common_target='C:\pelkor-e2e\全員\サンプル製品\ソフト表\sample.exe'
  common_dir='C:\pelkor-e2e\全員\サンプル製品\ソフト表\'
  user_target='C:\pelkor-e2e\個人\サンプル製品\年表.exe'
  user_dir='C:\pelkor-e2e\個人\サンプル製品\'
else
  common_target='C:\pelkor-e2e\AllUsers\SampleProduct\sample.exe'
  common_dir='C:\pelkor-e2e\AllUsers\SampleProduct\'
  user_target='C:\pelkor-e2e\CurrentUser\SampleProduct\sample.exe'
  user_dir='C:\pelkor-e2e\CurrentUser\SampleProduct\'
fi

found() { # FIELD SNAPSHOT
  e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$installer")" \
    expect-acp "$cp" \
    window \
    expect-no-box \
    expect-text 100 "$(e2e_text "$1")" \
    expect-enabled 101 1 \
    expect-enabled 102 1 \
    snapshot "$2" \
    close \
    expect-exit 0
}

e2e_shortcut common-programs "$(e2e_text "$link")" "$(e2e_text "$common_target")"
found "$common_dir" "detect-common-cp$cp"

e2e_shortcut programs "$(e2e_text "$link")" "$(e2e_text "$user_target")"
found "$user_dir" "detect-user-cp$cp"
