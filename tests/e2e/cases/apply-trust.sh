#!/usr/bin/env bash
# What the installer trusts of a journal it finds, and what it leaves beyond the
# product's folder. A patch of 2,000 files (apply-many-files.sh) is killed while
# its targets are replaced, which leaves a journal the installer made itself.
# Then, on the folder as the kill left it:
#   - the journal made writable by every user (chmod o+w: Wine then shows an
#     entry that lets Everyone write it) is refused: the failure box, and every
#     name of the folder, with the file behind it and its bytes, as before;
#   - the same with the journal owned by another account (another uid);
#   - the journal as the installer left it is obeyed: the recovery puts the
#     folder back and the patch is applied, as the success box says.
# From the kill on (the runs that refuse, the recovery and the patch), the
# registry, exported whole before and after, does not change, and neither does
# anything in the prefix's drive C or beside the installer; the killed run
# is the first of the installer in the prefix, which is when Wine writes keys
# of its own for a program. Argument: the code page.
source "$(dirname "$0")/apply-many-files.sh"
cp=$1

many_begin "apply_trust_cp$cp" "$cp" --pace-ms 0 --pace-names-ms 1 --one-thread
many_product product
# In a folder of its own, so that whatever appears beside it is seen.
mkdir -p "$E2E_RUN_DIR/installer"
cp "$MANY_FIRST" "$E2E_RUN_DIR/installer/patch.exe"
MANY_FIRST=$E2E_RUN_DIR/installer/patch.exe

# The registry as regedit exports it, and the rest of what Wine keeps: the
# files of the prefix's drive C and those beside the installer.
outside_state() { # FILE
  local reg=$E2E_RUN_DIR/registry.reg
  rm -f "$reg"
  wine regedit /E "$(e2e_winpath "$reg")" >/dev/null 2>&1 || e2e_fail "regedit could not export the registry"
  # Wine's explorer files a display driver under a key of a new GUID for each
  # desktop it starts (Control\Video\{GUID}), and dates the display adapter's
  # driver again under the display class (Control\Class\{4d36e968-...}, the
  # class Windows gives display adapters): its own, whoever runs there.
  {
    iconv -f UTF-16 -t UTF-8 "$reg" |
      awk '/^\[/ { skip = $0 ~ /^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\(Video\\\{|Class\\\{4[dD]36[eE]968-)/ } !skip' 
    (cd "$WINEPREFIX/drive_c" && find . -printf '%P %s %T@\n' | LC_ALL=C sort)
    (cd "$(dirname "$MANY_FIRST")" && find . -printf '%P %s %T@\n' | LC_ALL=C sort)
  } >"$1"
  rm -f "$reg"
}
# Every name of the folder with the file behind it (inode) and its bytes.
folder_files() { (cd "$MANY_PRODUCT" && find . -printf '%i %P\n' | LC_ALL=C sort -k2) && e2e_tree_snapshot "$MANY_PRODUCT"; }

kill_while_swapping() {
  local pid
  pid=$(many_pid "$MANY_FIRST")
  many_wait_for "$pid" eval '[ "$(many_count old)" -ge 100 ]'
  kill -KILL "$pid"
}

e2e_tree_snapshot "$MANY_AFTER" >"$E2E_RUN_DIR/after.tree"
kill_while_swapping &
watcher=$!
e2e_at_exit "kill $watcher 2>/dev/null"
many_run "$MANY_FIRST" KILLED
wait "$watcher" || e2e_fail "no kill while the targets were replaced"
journal=$MANY_PRODUCT/~pelkor.journal
[ -f "$journal" ] && many_journal_says staged || e2e_fail "the kill left no journal of the swap: $(many_folder_shows)"
e2e_log "after the kill the folder shows $(many_folder_shows)"
folder_files >"$E2E_RUN_DIR/killed.files"
outside_state "$E2E_RUN_DIR/outside.before"

refused() { # WHAT
  many_run "$MANY_FIRST" FAILURE
  folder_files >"$E2E_RUN_DIR/refused.files"
  diff -u "$E2E_RUN_DIR/killed.files" "$E2E_RUN_DIR/refused.files" >&2 || e2e_fail "a journal $1 changed the folder"
  e2e_log "a journal $1 is refused, and the folder is as the kill left it"
}

mode=$(stat -c %a "$journal") owner=$(stat -c %u "$journal")
chmod o+w "$journal"
refused "that every user may write"
chmod "$mode" "$journal"
chown 4321 "$journal"
refused "of another account"
chown "$owner" "$journal"

many_run "$MANY_FIRST" SUCCESS
apply_expect_tree "$MANY_PRODUCT" "$E2E_RUN_DIR/after.tree"
e2e_log "the installer's own journal is obeyed: the folder is as the patch makes it"
outside_state "$E2E_RUN_DIR/outside.after"
diff -u "$E2E_RUN_DIR/outside.before" "$E2E_RUN_DIR/outside.after" >&2 ||
  e2e_fail "the registry, drive C or the installer's folder changed"
