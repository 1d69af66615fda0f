#!/usr/bin/env bash
# A compressed patch cut short by a SIGKILL of the installer while it decodes a
# zstd frame into its staged file, as a crash would; then the next run, which
# must put the folder right and apply the patch. The product lies on a slow
# drive that paces every write by 100 ms and is never released: the frame of
# 64 MiB takes 256 writes or more. Meanwhile the window answers and repaints
# and its caption shows the progress, and no program may open game.dll, the
# delta's target, to write it; then the driver makes a file that tells the
# case to kill. What the folder shows after the kill (a staged file
# shorter than the payload) proves it came mid-decoding. The patch also
# carries a delta, staged after the frame, so the next run decodes it against
# the old file the kill left. Argument: the code page (932).
source "$(dirname "$0")/apply-common.sh"
cp=$1
e2e_begin "apply_compressed_kill_cp$cp" "$cp"
e2e_new_prefix "$cp"

drive=$E2E_RUN_DIR/drive
product=$drive/product
package=$E2E_RUN_DIR/package
old=$E2E_RUN_DIR/old
e2e_slow_drive e "$drive" --pace-ms 100
e2e_at_exit "rm -rf '$package' '$old' '$E2E_RUN_DIR/kill.exe'"
apply_product "$product" 'E:\product'

python3 - "$old" "$package" <<'PY'
import os, random, sys
old_dir, package = sys.argv[1], sys.argv[2]
rng = random.Random(11)
words = [bytes(rng.randrange(256) for _ in range(rng.randrange(3, 12))) for _ in range(400)]
def sample(size):
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
    return out[:size]
old = sample(1 << 20)
new = bytearray(old)
for at in range(500, len(new), 1 << 15):
    new[at] ^= 0x33
os.makedirs(old_dir, exist_ok=True)
os.makedirs(os.path.join(package, "files"), exist_ok=True)
open(os.path.join(old_dir, "game.dll"), "wb").write(old)
open(os.path.join(package, "files", "game.dll"), "wb").write(new)
part = sample(4 << 20)
open(os.path.join(package, "files", "big.pak"), "wb").write(part * 16)
PY
apply_package "$package" big.pak game.dll
installer=$(e2e_make_installer kill "$package" --from "$(e2e_winpath "$old")" --level 3)
e2e_inspect_installer --list "$installer" >"$E2E_RUN_DIR/list.txt"
# Either kind of delta (the packer takes the smaller): both are staged alike.
grep -q 'RESOURCE_FILE0  zstd ' "$E2E_RUN_DIR/list.txt" && grep -Eq 'RESOURCE_FILE1  (delta|diff) ' "$E2E_RUN_DIR/list.txt" ||
  e2e_fail "big.pak is no zstd frame or game.dll no delta: $(cat "$E2E_RUN_DIR/list.txt")"

cp "$old/game.dll" "$product/"
printf 'unrelated\r\n' >"$product/product.exe"
expected=$E2E_RUN_DIR/expected
cp -a "$product" "$expected"
cp "$package/files/big.pak" "$package/files/game.dll" "$expected/"
e2e_tree_snapshot "$expected" >"$E2E_RUN_DIR/expected.tree"
rm -rf "$expected"

# The size of big.pak's staged file.
kill_staged_size() { find "$product" -path '*~pelkor*' -name '*.new' -printf '%s\n' 2>/dev/null | head -n 1; }
killfile=$E2E_RUN_DIR/kill-now
kill_when_told() {
  local pid i size=
  for ((i = 0; i < 3000; i++)); do
    pid=$(e2e_windows_pid "$installer") && break
    sleep 0.01
  done
  [ -n "$pid" ] || e2e_fail "the installer's process did not show up"
  until [ -e "$killfile" ]; do
    kill -0 "$pid" 2>/dev/null || e2e_fail "the installer ended before the driver's checks"
    sleep 0.01
  done
  size=$(kill_staged_size)
  kill -KILL "$pid"
  e2e_log "killed the installer (pid $pid) with ${size:-no} bytes of big.pak staged"
}
kill_when_told &
watcher=$!
e2e_at_exit "kill $watcher 2>/dev/null"
staged=$(e2e_text "${APPLY_FIELD}~pelkor*\\*\\*.new")
steps=(expect-acp "$cp")
apply_steps steps apply_window_steps
steps+=(click 101 wait-files "$staged" 1 wait-progress-caption "$(e2e_text "$E2E_NAME")"
  expect-answering "$staged" expect-write-refused "$(e2e_text "${APPLY_FIELD}game.dll")" make-file "$(e2e_text "$(e2e_winpath "$killfile")")" expect-exit 0)
e2e_run --timeout 300 "$(e2e_winpath "$installer")" "${steps[@]}"
wait "$watcher" || e2e_fail "no kill while big.pak was decoded"

e2e_drive_direct e "$drive"
staged=$(find "$product" -path '*~pelkor*' -name '*.new' -printf '%s\n' | head -n 1)
[ -n "$staged" ] && [ "$staged" -lt $((64 << 20)) ] ||
  e2e_fail "the kill missed the decoding: staged ${staged:-nothing}"
cmp -s "$old/game.dll" "$product/game.dll" || e2e_fail "game.dll changed before its delta was staged"

apply_run_to_outcome "$installer" "$APPLY_SUCCESS"
apply_expect_tree "$product" "$E2E_RUN_DIR/expected.tree"
