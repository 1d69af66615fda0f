#!/usr/bin/env bash
# A patch of 2,000 replaced files (apply-many-files.sh) cut short by a SIGKILL of
# the installer's process, as a crash or a power cut would, at one moment of its
# work; then the next run, which must put the folder right. The drive paces every
# write, link, rename and unlink, so that each moment lasts long enough to be seen
# on any machine: the kill follows what the folder shows, and what the folder
# shows after it proves that the moment was hit.
#   staging     half the new files are written; the journal holds only the plan
#   swap-early  the journal says every new file is written, and the first 100
#               targets are being replaced (their old files have a second name)
#   swap-late   the same with 1,500 targets, before the journal says "done"
#   cleanup     the journal says "done" and half the old files' names are gone
# Then two next runs, straight on the folder (e2e_drive_direct), both on the folder
# as the kill left it (kept for the second under other names of the same files):
#   same   the same installer again: the success box, and the folder exactly as
#          the patch makes it
#   other  another installer, whose patch replaces 100 of the same files, a file
#          the first one leaves alone, and adds two: the success box, and the folder
#          as the recovery must leave it (as before the patch when the kill came
#          before "done", as after it otherwise) with the second patch on top.
# Either way no file of the installer's own (~pelkor...) is left.
# Arguments: the moment and the code page (1252 or 932).
source "$(dirname "$0")/apply-many-files.sh"
moment=$1 cp=$2

# crash_at: the folder shows the moment; crash_was: the folder after the kill
# shows that the kill came at that moment; recovered: the state recovery restores.
# The drive paces by 1 ms each write (staging) or each link, rename and unlink (the
# swap and the cleanup): the phase of 2,000 entries lasts 2 s at least however fast
# the machine, while a look at the folder takes milliseconds.
case $moment in
  staging)
    pace=(--pace-ms 1)
    crash_at() { [ "$(many_count new)" -ge 1000 ]; }
    crash_was() { ! many_journal_says staged && [ "$(many_count old)" = 0 ]; }
    recovered=MANY_BEFORE
    ;;
  swap-early)
    pace=(--pace-ms 0 --pace-names-ms 1)
    crash_at() { [ "$(many_count old)" -ge 100 ]; }
    crash_was() { many_journal_says staged && ! many_journal_says done && [ "$(many_count old)" -lt 1000 ]; }
    recovered=MANY_BEFORE
    ;;
  swap-late)
    pace=(--pace-ms 0 --pace-names-ms 1)
    crash_at() { [ "$(many_count old)" -ge 1500 ]; }
    crash_was() { many_journal_says staged && ! many_journal_says done; }
    recovered=MANY_BEFORE
    ;;
  cleanup)
    pace=(--pace-ms 0 --pace-names-ms 1)
    crash_at() { many_journal_says done && [ "$(many_count old)" -le 1000 ]; }
    crash_was() { many_journal_says done && [ "$(many_count old)" -gt 0 ]; }
    recovered=MANY_AFTER
    ;;
  *) e2e_fail "unknown moment $moment" ;;
esac
many_begin "apply_crash_${moment//-/_}_cp$cp" "$cp" "${pace[@]}" --one-thread
many_second
many_product product
recovered=${!recovered}
e2e_tree_snapshot "$MANY_AFTER" >"$E2E_RUN_DIR/same.tree"
many_state "$E2E_RUN_DIR/state-other" "$recovered" "$MANY_SECOND_PACKAGE"
e2e_tree_snapshot "$E2E_RUN_DIR/state-other" >"$E2E_RUN_DIR/other.tree"

# In the background while the driver waits for the installer's end: finds its
# process, waits for the moment and kills it.
crash_kill_at_moment() {
  local pid
  pid=$(many_pid "$MANY_FIRST")
  many_wait_for "$pid" crash_at
  kill -KILL "$pid"
  e2e_log "killed the installer (pid $pid) when the folder showed $(many_folder_shows)"
}

# Every name of the folder with the file behind it (inode) and its bytes; the
# journal's by its bytes alone (below).
crash_files() {
  (cd "$MANY_PRODUCT" && find . -type f -printf '%i %P\n' | sed 's/^[0-9]* \(~pelkor\.journal\)$/- \1/' | LC_ALL=C sort -k2) &&
    e2e_tree_snapshot "$MANY_PRODUCT"
}

crash_kill_at_moment &
watcher=$!
e2e_at_exit "kill $watcher 2>/dev/null"
many_run "$MANY_FIRST" KILLED
wait "$watcher" || e2e_fail "no kill at the moment $moment"
crash_was || e2e_fail "the kill missed the moment $moment: the folder shows $(many_folder_shows)"
e2e_log "after the kill the folder shows $(many_folder_shows)"

e2e_drive_direct e "$MANY_DRIVE"
# Second names of every file the kill left, so that the second run finds them
# where they were and as they were: the installer never writes into a file it did
# not create in that run.
kept=$MANY_DRIVE/kept
cp -al "$MANY_PRODUCT" "$kept"
# The journal is kept as a copy: the installer obeys no journal with a second
# name, which anyone could have made to play it back later.
[ ! -f "$MANY_PRODUCT/~pelkor.journal" ] || cp -p --remove-destination "$MANY_PRODUCT/~pelkor.journal" "$kept/~pelkor.journal"
crash_files >"$E2E_RUN_DIR/killed.files"

many_run "$MANY_FIRST" SUCCESS
apply_expect_tree "$MANY_PRODUCT" "$E2E_RUN_DIR/same.tree"
e2e_log "same: the folder is as the patch makes it"

find "$MANY_PRODUCT" -type f -delete
cp -al "$kept/." "$MANY_PRODUCT/"
[ ! -f "$kept/~pelkor.journal" ] || cp -p --remove-destination "$kept/~pelkor.journal" "$MANY_PRODUCT/~pelkor.journal"
crash_files >"$E2E_RUN_DIR/restored.files"
diff -u "$E2E_RUN_DIR/killed.files" "$E2E_RUN_DIR/restored.files" >&2 ||
  e2e_fail "the folder is not as the kill left it"
many_run "$MANY_SECOND" SUCCESS
apply_expect_tree "$MANY_PRODUCT" "$E2E_RUN_DIR/other.tree"
e2e_log "other: the folder is as recovered, with the second patch on top"
