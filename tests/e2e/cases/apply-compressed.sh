#!/usr/bin/env bash
# A patch packed the way pelkorpack packs by default, with --from the version
# users have: game.dll travels as a delta against its old file, engine.dll (a
# rebuilt program whose call targets all moved) as a diff against its old
# file, data.pak (new) as a zstd frame, tool.exe (a new program) as a zstd
# frame with its branches converted, readme.txt (new, tiny) however the
# packer likes. Four runs:
#   patch    on the old version: the success box, every file byte for byte
#   again    the same installer on the patched folder: the success box, and
#            nothing changed, game.dll not even written again (same inode)
#   third    on a folder whose game.dll is a third version, of the old one's
#            size: the failure box, the folder byte for byte as it was
#   damaged  the delta's frame damaged inside the installer: the failure box,
#            the folder as it was
# Argument: the code page, 1252 or 932.
source "$(dirname "$0")/apply-common.sh"
cp=$1
e2e_begin "apply_compressed_cp$cp" "$cp"

product=$E2E_RUN_DIR/product
package=$E2E_RUN_DIR/package
versions=$E2E_RUN_DIR/versions
apply_product "$product"

# Three versions of game.dll that compress and share most of their bytes: the
# new one changes a byte every 64 KiB and grows; the third changes other
# bytes of the old one, keeping its size.
python3 - "$versions" <<'PY'
import os, random, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(7)
words = [bytes(rng.randrange(256) for _ in range(rng.randrange(3, 12))) for _ in range(400)]
old = bytearray()
while len(old) < 3 << 20:
    old += rng.choice(words)
old = old[: 3 << 20]
new, third = bytearray(old), bytearray(old)
for at in range(1000, len(old), 1 << 16):
    new[at] ^= 0x5A
    third[at + 7] ^= 0xA5
new += b"the new version's tail" * 100
pak = bytearray()
while len(pak) < 2 << 20:
    pak += rng.choice(words)
# Code whose 32-bit call targets all move by the same amount in the rebuild.
def code(shift):
    r = random.Random(11)
    out = bytearray(b"\x90" * shift)
    for _ in range(60000):
        out += bytes(r.randrange(256) for _ in range(16))
        out += b"\xe8" + (r.randrange(480000) + shift).to_bytes(4, "little")
    return out
# A program's calls: a few functions called from everywhere.
tool = bytearray(b"MZ")
for _ in range(100000):
    tool += b"\x48\x89\xc7\xe8" + (((rng.randrange(8) << 12) - len(tool) - 8) & 0xFFFFFFFF).to_bytes(4, "little")
for name, data in (("old", old), ("new", new), ("third", third), ("pak", pak), ("code_old", code(0)),
                   ("code_new", code(48)), ("tool", tool)):
    open(os.path.join(out, name), "wb").write(data)
PY

old=$E2E_RUN_DIR/old
mkdir -p "$old"
cp "$versions/old" "$old/game.dll"
cp "$versions/code_old" "$old/engine.dll"
printf 'unrelated\r\n' >"$old/product.exe"

apply_package "$package" game.dll data.pak readme.txt engine.dll tool.exe
cp "$versions/new" "$package/files/game.dll"
cp "$versions/code_new" "$package/files/engine.dll"
cp "$versions/tool" "$package/files/tool.exe"
cp "$versions/pak" "$package/files/data.pak"
apply_payload "$package" readme.txt $'=readme\r\n'
installer=$(e2e_make_installer compressed "$package" --from "$(e2e_winpath "$old")")
e2e_inspect_installer --list "$installer" >"$E2E_RUN_DIR/list.txt"
grep -q 'RESOURCE_FILE0  delta ' "$E2E_RUN_DIR/list.txt" && grep -q 'RESOURCE_FILE1  zstd ' "$E2E_RUN_DIR/list.txt" &&
  grep -q 'RESOURCE_FILE3  diff ' "$E2E_RUN_DIR/list.txt" && grep -q 'RESOURCE_FILE4  zstd-x86 ' "$E2E_RUN_DIR/list.txt" ||
  e2e_fail "game.dll is no delta, data.pak no zstd frame, engine.dll no diff or tool.exe no converted frame: $(cat "$E2E_RUN_DIR/list.txt")"

# ---------------------------------------------------------------- patch
cp -a "$old/." "$product/"
expected=$E2E_RUN_DIR/expected
cp -a "$product" "$expected"
cp "$package/files/game.dll" "$package/files/data.pak" "$package/files/readme.txt" "$package/files/engine.dll" \
  "$package/files/tool.exe" "$expected/"
e2e_tree_snapshot "$expected" >"$E2E_RUN_DIR/expected.tree"
apply_run_to_outcome "$installer" "$APPLY_SUCCESS"
apply_expect_tree "$product" "$E2E_RUN_DIR/expected.tree"

# ---------------------------------------------------------------- again
inode=$(stat -c %i "$product/game.dll")
apply_run_to_outcome "$installer" "$APPLY_SUCCESS"
apply_expect_tree "$product" "$E2E_RUN_DIR/expected.tree"
[ "$(stat -c %i "$product/game.dll")" = "$inode" ] || e2e_fail "game.dll was written again"

# ---------------------------------------------------------------- third
rm -rf "$product" && mkdir -p "$product"
cp -a "$old/." "$product/"
cp "$versions/third" "$product/game.dll"
e2e_tree_snapshot "$product" >"$E2E_RUN_DIR/third.tree"
apply_run_to_outcome "$installer" "$APPLY_FAILURE"
apply_expect_tree "$product" "$E2E_RUN_DIR/third.tree"

# ---------------------------------------------------------------- damaged
damaged=$E2E_RUN_DIR/damaged.exe
python3 - "$installer" "$package/files/game.dll" "$damaged" <<'PY' || e2e_fail "cannot damage the delta"
import sys, struct
src, new, out = sys.argv[1:4]
data = bytearray(open(src, "rb").read())
# The delta is the one zstd frame (magic 28 b5 2f fd) that names the new
# file's size in its header: its first byte after that header is flipped.
size = len(open(new, "rb").read())
magic = bytes.fromhex("28b52ffd")
at = 0
while True:
    at = data.find(magic, at)
    if at < 0:
        sys.exit("no delta frame found")
    descriptor = data[at + 4]
    single = descriptor & 0x20
    fcs = {0: 1 if single else 0, 1: 2, 2: 4, 3: 8}[descriptor >> 6]
    window = 0 if single else 1
    did = {0: 0, 1: 1, 2: 2, 3: 4}[descriptor & 3]
    field = at + 5 + window + did
    named = int.from_bytes(data[field : field + fcs], "little") + (256 if fcs == 2 else 0)
    if fcs and named == size:
        data[field + fcs + 40] ^= 0xFF
        break
    at += 4
open(out, "wb").write(data)
PY
rm -rf "$product" && mkdir -p "$product"
cp -a "$old/." "$product/"
e2e_tree_snapshot "$product" >"$E2E_RUN_DIR/damaged.tree"
apply_run_to_outcome "$damaged" "$APPLY_FAILURE"
apply_expect_tree "$product" "$E2E_RUN_DIR/damaged.tree"
