#!/usr/bin/env bash
# What a user who may write the product's folder plants there for the elevated
# installer is refused: the patch fails, and the folder, and whatever lies
# beyond a link in it, are name for name and byte for byte as they were.
# Arguments: what is planted, and the code page.
#   forged-journal   a journal in the documented form that claims the user's
#                    save.dat as the patch's new file (a rollback would remove
#                    it), writable by every user as a user's own file is
#   forged-old       one that claims game.exe as new, with a file of the user's
#                    waiting as its kept old one (a rollback would put it in
#                    the game's place), owned by another account as are the
#                    folders it lies in
#   linked-folder    the folder of an entry is a symbolic link to a folder
#                    outside the product's (what Wine shows of a junction)
source "$(dirname "$0")/apply-common.sh"
plant=$1 cp=$2
e2e_begin "apply_planted_${plant//-/_}_cp$cp" "$cp"

product=$E2E_RUN_DIR/product outside=$E2E_RUN_DIR/outside package=$E2E_RUN_DIR/package
apply_product "$product"
printf 'the real game\r\n' >"$product/game.exe"
printf 'a user'"'"'s save\r\n' >"$product/save.dat"
printf 'unrelated\r\n' >"$product/product.exe"
mkdir -p "$outside"
printf 'precious\r\n' >"$outside/x.bin"

# A journal as the documented form has it, every block sealed with its
# SHA-256: FILE is claimed as the new file of entry 0.
forged_journal() { # FILE REPLACES
  /usr/bin/python3 - "$product" "$1" "$2" <<'PY'
import hashlib, os, sys
product, name, replaces = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
index = os.stat(os.path.join(product, name)).st_ino
folder = os.stat(product).st_ino
kept = os.path.join(product, "~pelkor00000001", "0", "0.old")
old = "9 0000000000000000 %016x" % os.stat(kept).st_ino if replaces else "- - -"
out = b""
def block(lines):
    global out
    out += "".join(l + "\r\n" for l in lines).encode()
    out += b"seal " + hashlib.sha256(out).hexdigest().encode() + b"\r\n"
block(["pelkorPatch journal 4", "folder 0000000000000000 %016x" % folder, "token 00000001",
       "entry 0 %d %s %s" % (os.path.getsize(os.path.join(product, name)), old, name)])
block(["staged", "ids 0 0000000000000000 %016x" % index])
open(os.path.join(product, "~pelkor.journal"), "wb").write(out)
PY
}

entries=(game.exe)
case $plant in
  forged-journal)
    forged_journal save.dat 0
    chmod o+w "$product/~pelkor.journal"
    ;;
  forged-old)
    mkdir -p "$product/~pelkor00000001/0"
    printf 'forgery!!' >"$product/~pelkor00000001/0/0.old"
    forged_journal game.exe 1
    chown -R 4321 "$product/~pelkor.journal" "$product/~pelkor00000001"
    ;;
  linked-folder)
    ln -s "$outside" "$product/data"
    entries=(game.exe 'data\x.bin')
    ;;
  *) e2e_fail "unknown plant $plant" ;;
esac

apply_package "$package" "${entries[@]}"
apply_payload "$package" game.exe '=the new game'
[ ${#entries[@]} = 1 ] || apply_payload "$package" 'data\x.bin' '=new x'
installer=$(e2e_make_installer apply "$package")

e2e_tree_snapshot "$product" >"$E2E_RUN_DIR/before.tree"
e2e_tree_snapshot "$outside" >"$E2E_RUN_DIR/outside.tree"
steps=(expect-acp "$cp")
apply_steps steps apply_window_steps
steps+=(click 101)
apply_steps steps apply_outcome_steps "$APPLY_FAILURE"
apply_steps steps apply_after_failure_steps
steps+=(click 102 expect-exit 0)
e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$installer")" "${steps[@]}"

e2e_expect_tree "$product" "$E2E_RUN_DIR/before.tree"
e2e_expect_tree "$outside" "$E2E_RUN_DIR/outside.tree"
[ "$plant" != linked-folder ] || [ -L "$product/data" ] || e2e_fail "the link in the product's folder is gone"
