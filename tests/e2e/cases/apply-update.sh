#!/usr/bin/env bash
# A whole update from one version of a product to the next: the old version is
# laid out as the product's folder (its shortcut names bin\game.exe, the
# package names the product's root one level above), with a save file of the
# user's in a folder of its own. The new version adds nested folders with
# Japanese names, drops a file and a folder, and changes several files, some
# large; one packer command makes the verified installer from the two
# folders, a template and the picture. Then:
#   - a run whose dropped file another program holds open from the start fails
#     and leaves the old version exactly;
#   - a run turns it into the new version exactly: every file byte for byte,
#     the added folders there, the dropped file and folder gone, the user's
#     save untouched, nothing of the installer's left;
#   - a second run of the same installer succeeds and changes nothing.
# Argument: the code page.
source "$(dirname "$0")/apply-common.sh"
cp=$1
e2e_begin "apply_update_cp$cp" "$cp"

product=$E2E_RUN_DIR/product old=$E2E_RUN_DIR/old new=$E2E_RUN_DIR/new package=$E2E_RUN_DIR/package
rm -rf "$product" "$old" "$new" "$package"
mkdir -p "$old/bin" "$old/data" "$old/olddata"
head -c 3000000 /dev/urandom >"$old/bin/game.exe"
head -c 8000000 /dev/urandom >"$old/data/a.pak"
printf 'a dll the new version drops\r\n' >"$old/old.dll"
printf 'dropped with its folder\r\n' >"$old/olddata/x.bin"
printf 'readme\r\n' >"$old/readme.txt"
cp -a "$old" "$new"
rm -rf "$new/old.dll" "$new/olddata"
head -c 3100000 /dev/urandom >"$new/bin/game.exe"
head -c 8000000 /dev/urandom >"$new/data/a.pak"
mkdir -p "$new/新しい/深い表"
printf 'deep\r\n' >"$new/新しい/深い表/b.dat"
printf 'shallow\r\n' >"$new/新しい/c.dat"

cp -a "$old" "$product"
mkdir -p "$product/saves"
printf "the user's save\r\n" >"$product/saves/save.dat"
APPLY_FIELD="$(e2e_winpath "$product")\\"
e2e_shortcut programs "$(e2e_text "$(apply_link)")" "$(e2e_text "${APPLY_FIELD}bin\\game.exe")"

# The one command from two folders, a template and a picture to a verified
# installer: the packer finds what changed, what is added and what dropped.
template=$E2E_RUN_DIR/template.txt installer=$E2E_RUN_DIR/update.exe
printf '*PatchType\n\t1\n\n*LinkPath\n\t%s\n\n*Caption\n\t%s\n\n*GameTitle\n\te2e\n\n*ProductRoot\n\t..\n' \
  "$(apply_link)" "$E2E_NAME" | sed 's/$/\r/' | iconv -f UTF-8 -t CP932 >"$template"
picture=$E2E_SOURCE_DIR/resources/sample/background.bmp
if [[ $E2E_PACKER == *.exe ]]; then
  wine "$E2E_PACKER" --from "$(e2e_winpath "$old")" --to "$(e2e_winpath "$new")" --script "$(e2e_winpath "$template")" \
    --picture "$(e2e_winpath "$picture")" --stub "$(e2e_winpath "$E2E_INSTALLER")" -o "$(e2e_winpath "$installer")" \
    >"$E2E_RUN_DIR/pack.log" 2>&1 || e2e_fail "pelkorpack refused the two versions: $(cat "$E2E_RUN_DIR/pack.log")"
else
  "$E2E_PACKER" --from "$old" --to "$new" --script "$template" --picture "$picture" --stub "$E2E_INSTALLER" -o "$installer" \
    >"$E2E_RUN_DIR/pack.log" 2>&1 || e2e_fail "pelkorpack refused the two versions: $(cat "$E2E_RUN_DIR/pack.log")"
fi
e2e_inspect_installer --list "$installer" >"$E2E_RUN_DIR/list.txt"
for part in 新しい 'old.dll' olddata readme.txt; do
  grep -qF "$part" "$E2E_RUN_DIR/list.txt" || e2e_fail "--list does not show $part: $(cat "$E2E_RUN_DIR/list.txt")"
done

expected=$E2E_RUN_DIR/expected
cp -a "$new" "$expected"
mkdir -p "$expected/saves"
cp "$product/saves/save.dat" "$expected/saves/"
e2e_tree_snapshot "$expected" >"$E2E_RUN_DIR/expected.tree"
find "$expected" -type d -printf '%P\n' | LC_ALL=C sort >"$E2E_RUN_DIR/expected.folders"
e2e_tree_snapshot "$product" >"$E2E_RUN_DIR/before.tree"
find "$product" -type d -printf '%P\n' | LC_ALL=C sort >"$E2E_RUN_DIR/before.folders"
folders_are() { # FILE
  find "$product" -type d -printf '%P\n' | LC_ALL=C sort | diff -u "$1" - >&2 || e2e_fail "the folders are not as expected"
}

steps=(expect-acp "$cp" window expect-text 100 "$(e2e_text "$APPLY_FIELD")" hold-open "$(e2e_text "${APPLY_FIELD}old.dll")" click 101)
apply_steps steps apply_outcome_steps "$APPLY_FAILURE"
steps+=(click 102 expect-exit 0)
e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$installer")" "${steps[@]}"
apply_expect_tree "$product" "$E2E_RUN_DIR/before.tree"
folders_are "$E2E_RUN_DIR/before.folders"
e2e_log "the dropped file held open: the old version, exactly"

for run in first second; do
  apply_run_to_outcome "$installer" "$APPLY_SUCCESS"
  apply_expect_tree "$product" "$E2E_RUN_DIR/expected.tree"
  folders_are "$E2E_RUN_DIR/expected.folders"
  e2e_log "$run run: the new version, exactly"
done
