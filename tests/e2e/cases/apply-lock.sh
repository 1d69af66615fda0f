#!/usr/bin/env bash
# Another program takes one target of a patch of 200 files (apply-many-files.sh),
# d02\f0100.dat, payload 100, for itself (opened without sharing, as hold-open does)
# while the installer replaces the targets one after the other.
#   before-swap  taken once the first target is being replaced, long before the
#                turn of d02\f0100.dat: the drive paces each link and rename by
#                10 ms, so that 99 targets, 2 s at least, lie between on any
#                machine. The failure box, and the folder byte for byte as before,
#                nothing of the installer's own left.
#   after-link   taken right after its old file got its second name (the hard link
#                ~pelkor<token>\0\100.old), before the rename over it: the drive stops
#                the wineserver as the installer opens its new file 100.new for that
#                rename (the handle that made the link is closed by then), the case
#                stops the installer (SIGSTOP) and lets the drive go, the driver takes
#                the file, and the installer goes on (SIGCONT). The rename fails, and the rollback cannot
#                remove the second name of a file that is held: the failure box, the
#                journal and that old file stay, every target holds its old bytes.
#                Once the file is free again, the same installer (straight on the
#                folder, e2e_drive_direct) recovers and patches: the success box and
#                the folder exactly as the patch makes it.
# Arguments: the variant and the code page (1252 or 932).
source "$(dirname "$0")/apply-many-files.sh"
variant=$1 cp=$2
MANY_FILES=200
held=$(many_entry 100)
case $variant in
  before-swap) drive_options=(--pace-ms 0 --pace-names-ms 10 --one-thread) ;;
  # Caught as it opens the new file to rename it over the target: the old file
  # has its second name, and the handle that made it is closed.
  after-link) drive_options=(--pace-ms 0 --stop-at-open '100.new' --stop-beside '100.old' --one-thread) ;;
  *) e2e_fail "unknown variant $variant" ;;
esac
many_begin "apply_lock_${variant//-/_}_cp$cp" "$cp" "${drive_options[@]}"
many_product product
e2e_tree_snapshot "$MANY_BEFORE" >"$E2E_RUN_DIR/before.tree"
hold=(hold-open "$(e2e_text "${APPLY_FIELD}$held")")

linked_old_file() { find "$MANY_PRODUCT" -path '*/~pelkor*/100.old'; }
lock_linked() { [ -n "$(linked_old_file)" ]; }
opening_new_file() { [ -e "$E2E_RELEASE_FILE.waiting" ]; }

lock_before_swap() {
  many_run "$MANY_FIRST" FAILURE wait-files "$(e2e_text "${APPLY_FIELD}d00\\~pelkor*\\*\\*.old")" 1 \
    "${hold[@]}" "${E2E_RELEASE_DRIVE[@]}"
  apply_expect_tree "$MANY_PRODUCT" "$E2E_RUN_DIR/before.tree"
}

# In the background: once the drive holds the wineserver right after the link,
# stops the installer, lets the drive go, tells the driver to take the file and
# lets the installer go on once it has.
lock_between_link_and_rename() {
  local pid i
  pid=$(many_pid "$MANY_FIRST")
  many_wait_for "$pid" opening_new_file
  kill -STOP "$pid"
  touch "$E2E_RELEASE_FILE" "$E2E_RUN_DIR/installer-stopped"
  for ((i = 0; i < 6000; i++)); do
    [ -e "$E2E_RUN_DIR/file-taken" ] && break
    sleep 0.01
  done
  kill -CONT "$pid"
  [ -e "$E2E_RUN_DIR/file-taken" ] || e2e_fail "the driver did not take the file"
}

lock_after_link() {
  local watcher stopped taken
  stopped=$(e2e_text "$(e2e_winpath "$E2E_RUN_DIR/installer-stopped")")
  taken=$(e2e_text "$(e2e_winpath "$E2E_RUN_DIR/file-taken")")
  lock_between_link_and_rename &
  watcher=$!
  e2e_at_exit "kill $watcher 2>/dev/null"
  many_run "$MANY_FIRST" FAILURE wait-files "$stopped" 1 "${hold[@]}" make-file "$taken"
  wait "$watcher" || e2e_fail "the file was not taken between the link and the rename"
  e2e_log "after the failure the folder shows $(many_folder_shows)"

  many_journal_says staged && ! many_journal_says done || e2e_fail "no journal of a patch cut short"
  lock_linked && cmp "$MANY_BEFORE/${held//\\//}" "$(linked_old_file)" ||
    e2e_fail "the old file of $held has lost its second name"
  e2e_tree_snapshot "$MANY_PRODUCT" | grep -v '/~pelkor\| ~pelkor' >"$E2E_RUN_DIR/targets.tree" || true
  diff -u "$E2E_RUN_DIR/before.tree" "$E2E_RUN_DIR/targets.tree" >&2 ||
    e2e_fail "the targets do not hold their old files"

  e2e_drive_direct e "$MANY_DRIVE"
  many_run "$MANY_FIRST" SUCCESS
  e2e_tree_snapshot "$MANY_AFTER" >"$E2E_RUN_DIR/after.tree"
  apply_expect_tree "$MANY_PRODUCT" "$E2E_RUN_DIR/after.tree"
}

case $variant in
  before-swap) lock_before_swap ;;
  after-link) lock_after_link ;;
esac
