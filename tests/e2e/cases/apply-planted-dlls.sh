#!/usr/bin/env bash
# The installer is started from a folder that also holds DLLs named as every
# DLL it may load: those its import table names, those their exports forward
# to, and those they import in turn (Wine's own, read off its builtin DLLs),
# as an ordinary user may leave them in a download folder. None of them is
# loaded (each would leave "<name>.loaded" beside itself and refuse to load),
# and the patch is applied as ever. Argument: the code page.
source "$(dirname "$0")/apply-common.sh"
cp=$1
e2e_begin "apply_planted_dlls_cp$cp" "$cp"

product=$E2E_RUN_DIR/product package=$E2E_RUN_DIR/package downloads=$E2E_RUN_DIR/downloads
apply_product "$product"
printf 'old game\r\n' >"$product/game.exe"
apply_package "$package" game.exe
apply_payload "$package" game.exe '=the new game'
installer=$(e2e_make_installer apply "$package")
mkdir -p "$downloads"
cp "$installer" "$downloads/patch.exe"

# The DLLs a PE file names: its imports and the targets of its forwarders.
objdump=x86_64-w64-mingw32-objdump
builtins=""
for dir in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows /usr/lib64/wine/x86_64-windows; do
  [ -f "$dir/kernel32.dll" ] && builtins=$dir && break
done
[ -n "$builtins" ] || e2e_fail "Wine's builtin DLLs are not to be found"
named() { # PE
  $objdump -p "$1" 2>/dev/null |
    sed -n -e 's/^\s*DLL Name: \(.*\)$/\1/p' -e 's/.*Forwarder RVA -- \([^.]*\)\..*/\1.dll/p' | tr 'A-Z' 'a-z'
}
declare -A seen=()
todo=($(named "$downloads/patch.exe" | sort -u))
while ((${#todo[@]})); do
  dll=${todo[0]} todo=("${todo[@]:1}")
  [ -z "${seen[$dll]:-}" ] || continue
  seen[$dll]=1
  [ -f "$builtins/$dll" ] && todo+=($(named "$builtins/$dll" | sort -u))
done
for dll in "${!seen[@]}"; do cp "$E2E_PLANTED_DLL" "$downloads/$dll"; done
e2e_log "planted ${#seen[@]} DLLs: $(printf '%s ' "${!seen[@]}" | tr ' ' '\n' | sort | tr '\n' ' ')"
[ -f "$downloads/kernel32.dll" ] && [ -f "$downloads/advapi32.dll" ] || e2e_fail "the import table was not read"

steps=(expect-acp "$cp")
apply_steps steps apply_window_steps
steps+=(click 101)
apply_steps steps apply_outcome_steps "$APPLY_SUCCESS"
steps+=(click 102 expect-exit 0)
e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$downloads/patch.exe")" "${steps[@]}"

loaded=$(cd "$downloads" && ls -- *.loaded 2>/dev/null || true)
[ -z "$loaded" ] || e2e_fail "planted DLLs were loaded: $loaded"
[ "$(cat "$product/game.exe")" = 'the new game' ] || e2e_fail "the patch was not applied"
