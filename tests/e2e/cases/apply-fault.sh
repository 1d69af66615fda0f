#!/usr/bin/env bash
# One fault at a time stops the patch before it changes anything: the failure box,
# the start button greyed for good, the cancel button usable again and still
# "中止(&C)", and the product's folder name for name and byte for byte as it was
# before the start button was pressed, no temporary or backup file left.
# The patch writes a.dat and b.dat over older files and adds a third file; the
# fault strikes at the second or the third, after at least one payload is written.
# Arguments: the fault and the code page (1252 or 932).
#   missing-payload  the third entry has no payload resource (the packer refuses
#                    that, so the installer is linked by apply.cmake)
#   missing-folder   the third entry names a sub-folder that does not exist
#   read-only        b.dat is read-only
#   held-open        another program holds b.dat open without sharing
#   held-open-late   ... takes it only while the third payload (128 MiB) is written,
#                    after the others: a.dat, by then replaced, is put back. The
#                    folder lies on a slow drive (E:, see e2e_slow_drive) that holds
#                    the third payload back until b.dat is taken, on any machine
#   disk-full        the folder lies on a 1 MiB drive and the third payload is 2 MiB
#                    (a tmpfs mounted as E:, so root only; skipped otherwise)
#   invalid-name     the third entry is a name Windows refuses (linked by apply.cmake)
#   own-journal      the third entry is named as the installer's journal
#                    ("~pelkor.journal"), and
#   own-old          ... as an old file of another run's ("~PELKOR00000001-0.old"):
#                    pelkorpack refuses such a package (exit code 1, no installer
#                    written), so the installer is linked by apply.cmake
source "$(dirname "$0")/apply-common.sh"
fault=$1 cp=$2
e2e_begin "apply_fault_${fault//-/_}_cp$cp" "$cp"

product=$E2E_RUN_DIR/product
package=$E2E_RUN_DIR/package
third=c.dat third_size=2000
winproduct=
before=() during=()

case $fault in
  missing-folder) third='nowhere\c.dat' ;;
  held-open-late)
    e2e_new_prefix "$cp"
    e2e_slow_drive e "$E2E_RUN_DIR/drive"
    product=$E2E_RUN_DIR/drive/product winproduct='E:\product'
    third_size=$((128 << 20))
    ;;
  disk-full)
    if [ "$(id -u)" != 0 ]; then
      e2e_log "SKIP: a full disk is staged with a tmpfs mount, which needs root"
      exit 77
    fi
    e2e_new_prefix "$cp"
    mkdir -p "$E2E_RUN_DIR/disk"
    mount -t tmpfs -o size=1m tmpfs "$E2E_RUN_DIR/disk" || e2e_fail "cannot mount a tmpfs"
    e2e_at_exit "umount '$E2E_RUN_DIR/disk' 2>/dev/null || umount -l '$E2E_RUN_DIR/disk'"
    ln -sfn "$E2E_RUN_DIR/disk" "$WINEPREFIX/dosdevices/e:"
    product=$E2E_RUN_DIR/disk/product winproduct='E:\product'
    third_size=$((2 << 20))
    ;;
  missing-payload | invalid-name) APPLY_LINK='pelkor-e2e\apply-linked.lnk' ;;
  own-journal) third='~pelkor.journal' APPLY_LINK='pelkor-e2e\apply-linked.lnk' ;;
  own-old) third='~PELKOR00000001-0.old' APPLY_LINK='pelkor-e2e\apply-linked.lnk' ;;
  read-only | held-open) ;;
  *) e2e_fail "unknown fault $fault" ;;
esac

apply_product "$product" $winproduct
head -c 5000 /dev/urandom >"$product/a.dat"
printf 'old b\r\n' >"$product/b.dat"
printf 'unrelated\r\n' >"$product/product.exe"

fault_package() { # THIRD-PAYLOAD (SIZE|=TEXT)
  apply_package "$package" a.dat b.dat "$third"
  apply_payload "$package" a.dat 3000
  apply_payload "$package" b.dat '=new b'
  apply_payload "$package" "$third" "$1"
}

case $fault in
  missing-payload | invalid-name) installer=$(e2e_linked_installer "apply-$fault") ;;
  own-journal | own-old)
    fault_package '=new c'
    status=0
    e2e_pack refused "$package" || status=$?
    [ "$status" = 1 ] || e2e_fail "pelkorpack exited with $status on the entry $third, expected 1"
    [ ! -e "$E2E_RUN_DIR/refused.exe" ] || e2e_fail "pelkorpack wrote an installer with the entry $third"
    grep -qF "\"$third\"" "$E2E_RUN_DIR/refused.pack.log" ||
      e2e_fail "pelkorpack refused the package for another reason: $(cat "$E2E_RUN_DIR/refused.pack.log")"
    installer=$(e2e_linked_installer "apply-$fault")
    ;;
  *)
    fault_package "$third_size"
    installer=$(e2e_make_installer apply "$package")
    # The payloads of the large cases are not worth keeping once the case passed.
    e2e_at_exit "[ \$E2E_EXIT_STATUS != 0 ] || rm -rf '$package' '$installer'"
    ;;
esac

held=$(e2e_text "${APPLY_FIELD}b.dat")
case $fault in
  read-only) chmod a-w "$product/b.dat" ;;
  held-open) before=(hold-open "$held") ;;
  # The three staged files exist once the third payload is being written; the
  # drive lets it finish once b.dat is held.
  held-open-late)
    during=(wait-files "$(e2e_text "${APPLY_FIELD}~pelkor*\\*\\*.new")" 3 hold-open "$held" "${E2E_RELEASE_DRIVE[@]}")
    ;;
esac

e2e_tree_snapshot "$product" >"$E2E_RUN_DIR/before.tree"

steps=(expect-acp "$cp")
apply_steps steps apply_window_steps
steps+=("${before[@]}" click 101 "${during[@]}")
apply_steps steps apply_outcome_steps "$APPLY_FAILURE" "apply-fault-$fault-box-cp$cp"
apply_steps steps apply_after_failure_steps
steps+=(click 102 expect-exit 0)
e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$installer")" "${steps[@]}"

apply_expect_tree "$product" "$E2E_RUN_DIR/before.tree"
if [ "$fault" = read-only ] && [ "$(stat -c %a "$product/b.dat")" != 444 ]; then
  e2e_fail "b.dat is no longer read-only: $(stat -c %a "$product/b.dat")"
fi
