#!/usr/bin/env bash
# Turns a package source folder of the tests into a package folder as patch authors
# ship it, and writes a resource script for linking it into an installer directly.
#   make-package.sh <source-dir> <out-dir> <default-background.bmp>
# The source holds
#   script.utf8      the script in UTF-8 with LF (readable in review); it becomes
#                    script.txt in code page 932 with CR LF, the installer's format
#   files/           the payloads (optional)
#   no-background    a marker: the package has no picture (optional)
# out-dir/package.rc names every resource with an absolute path, for windres.
set -euo pipefail
src=$1 out=$2 background=$3

rm -rf "$out"
mkdir -p "$out/files"
sed 's/$/\r/' "$src/script.utf8" | iconv -f UTF-8 -t CP932 >"$out/script.txt"
if [ -d "$src/files" ]; then cp -a "$src/files/." "$out/files/"; fi
if [ ! -e "$src/no-background" ]; then cp "$background" "$out/background.bmp"; fi

rc_path() { printf '"%s"' "$1"; }
{
  # Package resources carry the neutral language, as the packer writes them.
  echo "LANGUAGE 0, 0"
  echo "RESOURCE_SCRIPT TEXT $(rc_path "$out/script.txt")"
  [ -e "$out/background.bmp" ] && echo "RESOURCE_BACKGROUND BMP $(rc_path "$out/background.bmp")"
  # Payload n belongs to line n of the "%OutFiles" section; blank entries have none.
  awk '/^%OutFiles\r?$/ {on = 1; n = 0; next}
       on && /^%%\r?$/ {on = 0}
       on {gsub(/^[ \t\r]+|[ \t\r]+$/, ""); if ($0 != "") print n "\t" $0; n++}' "$src/script.utf8" |
    while IFS=$'\t' read -r n name; do
      [ -f "$out/files/$name" ] && echo "RESOURCE_FILE$n BIN $(rc_path "$out/files/$name")"
    done
} >"$out/package.rc"
