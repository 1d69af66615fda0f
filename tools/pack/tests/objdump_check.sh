#!/bin/bash
# Reads what pelkorpack wrote with an independent reader, binutils' objdump:
# a table of packages (no payloads, the sample, many with empty entries
# between, long names) packed into stubs of every layout the packer meets
# (resources followed by relocations and a symbol table, stripped, 32-bit,
# one that already carries a package), and each result packed again.
#
# usage: objdump_check.sh PELKORPACK OBJDUMP64 OBJDUMP32 PROBE_DIR SAMPLE_DIR WORK_DIR
set -euo pipefail
export LC_ALL=C
pack=$1 objdump64=$2 objdump32=$3 probes=$4 sample=$5 work=$6
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- the packages -----------------------------------------------------------
make_package() {  # name, then the script's %OutFiles entries (empty = blank line)
  local dir=$work/$1; shift
  mkdir -p "$dir/files"
  cp "$sample/background.bmp" "$dir/"
  {
    printf '*PatchType\r\n\t1\r\n\r\n*LinkPath\r\n\tx\\y.lnk\r\n\r\n*Caption\r\n\tc\r\n\r\n*GameTitle\r\n\tg\r\n\r\n'
    printf '%%OutFiles\r\n'
    for e in "$@"; do printf '\t%s\r\n' "$e"; done
    printf '%%%%\r\n'
  } > "$dir/script.txt"
  for e in "$@"; do
    [ -n "$e" ] || continue
    local path=$dir/files/${e//\\//}
    mkdir -p "$(dirname "$path")"
    head -c $(( (${#e} * 977) % 5000 + 1 )) /dev/urandom > "$path"
  done
}

mkdir -p "$work/none/files"
cp "$sample/background.bmp" "$work/none/"
printf '*PatchType\r\n\t2\r\n\r\n*LinkPath\r\n\tx\\y.lnk\r\n\r\n*Caption\r\n\tc\r\n\r\n*GameTitle\r\n\tg\r\n' > "$work/none/script.txt"
cp -r "$sample" "$work/one"
many=()
for i in $(seq 0 39); do
  if [ $((i % 3)) -eq 1 ]; then many+=(""); else many+=("dir$((i % 5))\\file$i.bin"); fi
done
make_package many "${many[@]}"
deep=$(printf 'folder-with-a-long-name-%02d\\' $(seq 1 8))
make_package long "${deep}a-file-name-that-is-itself-rather-long-for-a-payload.bin" "short.bin"

expected_payloads() {  # package -> the payload names its script numbers, and the sums record
  awk 'BEGIN { RS = "\r\n" } /^%OutFiles$/ { on = 1; n = 0; next } /^%%$/ { on = 0 }
       on { e = $0; gsub(/^[ \t]+|[ \t]+$/, "", e); if (e != "") print "RESOURCE_FILE" n; n++ }
       END { print "RESOURCE_SUMS" }' "$work/$1/script.txt" | sort
}

# --- reading objdump's listing ----------------------------------------------
# One line per leaf, "TYPE/NAME/LANGUAGE SIZE", ids as #n; and a check of the
# order the loader's binary search needs, at every level of the directory.
listing() {
  awk '
    function hex(h,   v, i) { v = 0; h = tolower(h); for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1; return v }
    function key(line,   k) {
      if (match(line, /name: \[[^]]*\]: [^,]*/)) { k = substr(line, RSTART, RLENGTH); sub(/.*\]: /, "", k); return k }
      if (match(line, /ID: 0x[0-9a-f]+|ID: [0-9a-f]+/)) { k = substr(line, RSTART + 4, RLENGTH - 4); sub(/^0x/, "", k); return "#" hex(k) }
    }
    /Resource Directory section/ { on = 1; next }
    on && /Entry:/ {
      match($0, / +Entry/); depth = (RLENGTH - 5 - 3) / 2
      k = key($0); named = (k !~ /^#/)
      if (depth in last) {
        if (named && !lastNamed[depth]) print "ORDER named entry " k " after an id"
        else if (named && toupper(k) <= toupper(last[depth])) print "ORDER " k " after " last[depth]
        else if (!named && !lastNamed[depth] && substr(k, 2) + 0 <= substr(last[depth], 2) + 0) print "ORDER " k " after " last[depth]
      }
      last[depth] = k; lastNamed[depth] = named
      for (d in last) if (d + 0 > depth) { delete last[d]; delete lastNamed[d] }
      path[depth] = k
    }
    on && /Leaf:/ { match($0, /Size: 0x[0-9a-f]+/); print path[0] "/" path[1] "/" path[2], hex(substr($0, RSTART + 8, RLENGTH - 8)) }
  '
}

check_output() {  # objdump, output exe, package, stub label, extra expected names of type BIN
  local objdump=$1 exe=$2 pkg=$3 label=$4 extra=$5
  local dump=$work/dump.txt
  if ! "$objdump" -p "$exe" > "$dump" 2> "$work/dump.err" || [ -s "$work/dump.err" ]; then
    fail "$label: objdump complains: $(cat "$work/dump.err")"
  fi
  local list; list=$(listing < "$dump")
  local order; order=$(grep '^ORDER' <<< "$list" || true)
  [ -z "$order" ] || fail "$label: not in loader order: $order"
  local script_size background_size
  background_size=$(stat -c %s "$work/$pkg/background.bmp")
  grep -qx "BMP/RESOURCE_BACKGROUND/#0 $background_size" <<< "$list" || fail "$label: BMP/RESOURCE_BACKGROUND missing or of the wrong size"
  grep -q '^TEXT/RESOURCE_SCRIPT/#0 ' <<< "$list" || fail "$label: TEXT/RESOURCE_SCRIPT missing"
  for stub_resource in '#14/MAINICON/' '#16/#1/' '#24/#1/'; do
    grep -q "^$stub_resource" <<< "$list" || fail "$label: the stub's $stub_resource is gone"
  done
  local want got
  want=$( (expected_payloads "$pkg"; [ -z "$extra" ] || tr ' ' '\n' <<< "$extra") | sort)
  got=$( (grep '^BIN/' <<< "$list" || true) | cut -d/ -f2 | sort)
  [ "$want" = "$got" ] || fail "$label: BIN names differ: want [$(echo $want)] got [$(echo $got)]"
  # Every payload's size, by the number its entry has in the script.
  local n entry size slots=0
  while read -r n entry; do
    size=$(stat -c %s "$work/$pkg/files/${entry//\\//}")
    grep -qx "BIN/RESOURCE_FILE$n/#0 $size" <<< "$list" || fail "$label: RESOURCE_FILE$n is not $size bytes"
    slots=$((n + 1))
  done < <(awk 'BEGIN { RS = "\r\n" } /^%OutFiles$/ { on = 1; n = 0; next } /^%%$/ { on = 0 }
                on { e = $0; gsub(/^[ \t]+|[ \t]+$/, "", e); if (e != "") print n, e; n++ }' "$work/$pkg/script.txt")
  # The payload record: a 12-byte header, an 84-byte slot per payload number
  # up to the highest, and its own 4-byte checksum.
  size=$((16 + 84 * slots))
  grep -qx "BIN/RESOURCE_SUMS/#0 $size" <<< "$list" || fail "$label: RESOURCE_SUMS is not $size bytes"
  local last offset
  read -r last offset < <("$objdump" -h "$exe" | awk '$1 ~ /^[0-9]+$/ { name = $2; offset = $6 } END { print name, offset }')
  [ "$last" = .rsrc ] || fail "$label: the last section is $last, not .rsrc"
  # Wine maps the package from the file only when it starts on a 4 KiB page.
  [ $((16#$offset % 4096)) -eq 0 ] || fail "$label: .rsrc starts at file offset 0x$offset, not on a 4 KiB page"
}

# --- the table --------------------------------------------------------------
cases=0
for stub in probe64 probe64s probe32s probe64p; do
  objdump=$objdump64; [ "$stub" != probe32s ] || objdump=$objdump32
  extra=""; [ "$stub" != probe64p ] || extra="KEEPME"
  for pkg in none one many long; do
    label="$pkg in $stub"
    out=$work/$pkg-$stub.exe
    if ! "$pack" --stub "$probes/$stub.exe" -o "$out" "$work/$pkg" > "$work/pack.log" 2>&1; then
      fail "$label: pelkorpack failed: $(cat "$work/pack.log")"; continue
    fi
    check_output "$objdump" "$out" "$pkg" "$label" "$extra"
    # Packing into the result replaces the package in place, to the same bytes.
    "$pack" --stub "$out" -o "$out.again.exe" "$work/$pkg" > /dev/null 2>&1 || fail "$label: repacking failed"
    cmp -s "$out" "$out.again.exe" || fail "$label: repacking changed the file"
    cases=$((cases + 1))
  done
done
# Every package into the result of another: the old package goes entirely.
# Packing it into the stub itself gives the very same file.
"$pack" --stub "$work/many-probe64s.exe" -o "$work/one-over-many.exe" "$work/one" > /dev/null
check_output "$objdump64" "$work/one-over-many.exe" one "one over many" ""
cmp -s "$work/one-over-many.exe" "$work/one-probe64s.exe" || fail "one over many: differs from one packed into the bare stub"

echo "$cases packages read back by objdump, $failures failures"
[ "$failures" -eq 0 ]
