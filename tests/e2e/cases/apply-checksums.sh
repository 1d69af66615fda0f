#!/usr/bin/env bash
# The payload sums, with one package packed twice. First by pelkorpack as
# usual, then with one byte of its second payload flipped inside the built
# installer (a download damaged on its way): the installer stages the first
# payload, finds the second one's sum wrong while staging it, and fails before
# any target changes: the failure box, and the product's folder name for name
# and byte for byte as it was, nothing of ours left. Then the same package
# packed without the sums record (as an older pelkorpack did), intact: the
# patch applies as it always has. Argument: the code page (1252 or 932).
source "$(dirname "$0")/apply-common.sh"
cp=$1
e2e_begin "apply_checksums_cp$cp" "$cp"

product=$E2E_RUN_DIR/product
package=$E2E_RUN_DIR/package
apply_product "$product"
head -c 5000 /dev/urandom >"$product/a.dat"
printf 'old b\r\n' >"$product/b.dat"
printf 'unrelated\r\n' >"$product/product.exe"

# The second payload opens with a text found nowhere else in the installer,
# so its bytes can be found there.
marker='pelkorPatch e2e: the second payload, which the download damages'
apply_package "$package" a.dat b.dat c.dat
apply_payload "$package" a.dat 3000
{ printf '%s' "$marker"; head -c 300000 /dev/urandom; } >"$package/files/b.dat"
apply_payload "$package" c.dat 2000

# ---------------------------------------------------------------- damaged
installer=$(e2e_make_installer damaged "$package")
python3 - "$installer" "$marker" <<'PY' || e2e_fail "cannot damage the second payload"
import sys
path, marker = sys.argv[1], sys.argv[2].encode()
data = bytearray(open(path, "rb").read())
at = data.find(marker)
if at < 0 or data.find(marker, at + 1) >= 0:
    sys.exit("the second payload is not found exactly once")
data[at + 1000] ^= 0x01  # in the random bytes after the marker
open(path, "wb").write(data)
PY
status=0
e2e_inspect_installer --verify "$installer" >"$E2E_RUN_DIR/verify.txt" || status=$?
[ "$status" = 1 ] && grep -q 'payload 1 (RESOURCE_FILE1, "b.dat") is damaged' "$E2E_RUN_DIR/verify.txt" ||
  e2e_fail "pelkorpack --verify does not find the damage (status $status): $(cat "$E2E_RUN_DIR/verify.txt")"

e2e_tree_snapshot "$product" >"$E2E_RUN_DIR/before.tree"
apply_run_to_outcome "$installer" "$APPLY_FAILURE" "apply-checksums-damaged-box-cp$cp"
apply_expect_tree "$product" "$E2E_RUN_DIR/before.tree"

# ---------------------------------------------------------------- no record
installer=$(e2e_make_installer unrecorded "$package" --no-checksums)
e2e_inspect_installer --list "$installer" | grep -qx 'payload checksums: none recorded (CRC-32 computed here)' ||
  e2e_fail "the installer packed with --no-checksums carries a sums record"

expected=$E2E_RUN_DIR/expected
cp -a "$product" "$expected"
cp "$package/files/a.dat" "$package/files/b.dat" "$package/files/c.dat" "$expected/"
e2e_tree_snapshot "$expected" >"$E2E_RUN_DIR/expected.tree"
apply_run_to_outcome "$installer" "$APPLY_SUCCESS"
apply_expect_tree "$product" "$E2E_RUN_DIR/expected.tree"
