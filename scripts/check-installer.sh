#!/usr/bin/env bash
# Fails when the shipped installer's shape is wrong: a DLL imported from
# outside the set Windows always loads from its system folder, a manifest
# entry missing, a version block other than the project's version (in
# CMakeLists.txt) / Japanese / 932, or an i686 installer larger than the
# ceiling below.
# Usage: scripts/check-installer.sh <installer.exe>
set -euo pipefail
exe=$1
version=$(sed -n 's/^project(pelkorPatch VERSION \([0-9.]*\) .*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "check-installer: no four-part project version in CMakeLists.txt" >&2; exit 1; }
numbers=${version//./, ?}
# The x86_64 binutils read the PE files of both architectures.
objdump=x86_64-w64-mingw32-objdump
windres=x86_64-w64-mingw32-windres
fail=0
bad() { echo "check-installer: $*" >&2; fail=1; }

# Known DLLs: the loader maps these from the system folder whatever the
# search order, so a planted copy beside the installer is never picked up.
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|msvcrt)\.dll$'
while read -r dll; do
  echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed" || bad "imports $dll, which is not a known system DLL"
done < <($objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')

manifest=$(python3 - "$exe" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
m = re.search(rb'<\?xml.*?</assembly>', data, re.S)
print(m.group(0).decode() if m else '')
PY
)
[ -n "$manifest" ] || bad "no manifest"
for want in 'requestedExecutionLevel level="requireAdministrator"' \
            'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
            'supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"' \
            'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"'; do
  grep -qF "$want" <<<"$manifest" || bad "manifest lacks $want"
done
grep -qiE 'dpiAware|dpiAwareness' <<<"$manifest" && bad "manifest declares DPI awareness"

rc=$($windres -J coff -i "$exe" -O rc)
grep -qE "FILEVERSION $numbers\$" <<<"$rc" || bad "file version is not $version"
grep -qE "PRODUCTVERSION $numbers\$" <<<"$rc" || bad "product version is not $version"
grep -qF "name=\"pelkorPatch\" version=\"$version\"" <<<"$manifest" || bad "the manifest's assembly version is not $version"
grep -qi 'BLOCK "041103a4"' <<<"$rc" || bad "no Japanese / code page 932 string block"
grep -qiE 'VALUE "Translation", 0x411, 0x3a4|VALUE "Translation", 0x411, 932' <<<"$rc" || bad "translation is not Japanese / 932"
grep -q 'MAINICON' <<<"$rc" || bad "no MAINICON"
grep -E '^\s*VALUE "[A-Za-z]+", "' <<<"$rc" | grep -vqE '"",?$' && bad "a descriptive string of the version block is not empty"

# The i686 installer is the one shipped, and every patch carries a copy of
# it: its size, as the build links it (stripped), may not grow unnoticed.
# The ceiling is the size it was last brought down to, and is lowered with
# every cut; a change that needs more raises it in the same commit and says
# why. 263,168 bytes since std::string is instantiated by the installer
# itself and libzstd's decoder has no unwind tables (302,592 before those
# two); 269,312 since the diff decoder and the branch converter came in and
# libzstd's decoder keeps its hot loops inlined (1.7 times its speed for
# 5 KB). The goal is 200,000.
max_i686_bytes=269312
size_note=""
if $objdump -f "$exe" | grep -q 'file format pei-i386'; then
  size=$(stat -c %s "$exe")
  [ "$size" -le $max_i686_bytes ] || bad "the i686 installer is $size bytes, more than the $max_i686_bytes allowed"
  size_note=", $size bytes of $max_i686_bytes"
fi

[ $fail -eq 0 ] && echo "check-installer: $exe: imports, manifest and version block as required$size_note"
exit $fail
