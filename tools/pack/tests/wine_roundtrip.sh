#!/bin/bash
# The round trip through Windows' own resource lookup: pelkorpack writes the
# sample package, and a second one in UTF-8 with Japanese file names and empty
# entries, into probe programs; each probe then runs under Wine, finds its
# resources the way the installer does and compares them byte for byte with
# what was packed, the payload record against one made here by Python.
# It also checks that the stub's icon, version block and manifest survived and
# that the header checksum is the one Windows computes.
#
# usage: wine_roundtrip.sh native  PELKORPACK     SAMPLE WORK PREFIX PROBE_DIR
#        wine_roundtrip.sh windows PELKORPACK.EXE SAMPLE WORK PREFIX PROBE.EXE
# "windows" runs the Windows console build of the packer under Wine as well.
set -euo pipefail
mode=$1 pack=$2 sample=$3 work=$4 prefix=$5 probes=$6
command -v wine > /dev/null || { echo "wine not found: skipped"; exit 77; }
command -v iconv > /dev/null || { echo "iconv not found: skipped"; exit 77; }

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL=C.UTF-8
if [ ! -f "$prefix/system.reg" ]; then
  echo "creating the Wine prefix $prefix"
  wineboot -i > /dev/null 2>&1 || true
  wineserver -w
fi

rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
windows_path() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

# The second package: a script in UTF-8 with a byte-order mark, and entries
# with Japanese names, an empty one among them.
utf8=$work/utf8
mkdir -p "$utf8/files/データ"
cp "$sample/background.bmp" "$utf8/"
cp "$sample/files/update.dat" "$utf8/files/"
head -c 300000 /dev/urandom > "$utf8/files/データ/読む.bin"
printf '' > "$utf8/files/空.txt"
printf '\xEF\xBB\xBF*PatchType\r\n\t1\r\n\r\n*LinkPath\r\n\tサンプル\\サンプル製品.lnk\r\n\r\n*Caption\r\n\tUTF-8 の台本\r\n\r\n' > "$utf8/script.txt"
printf '*GameTitle\r\n\tサンプル製品\r\n\r\n%%OutFiles\r\n\tupdate.dat\r\n\tデータ\\読む.bin\r\n\r\n\t空.txt\r\n%%%%\r\n' >> "$utf8/script.txt"

# The checks for a package: its script as the installer must read it (code
# page 932, converted by iconv, not by the packer), its picture and payloads.
write_checks() {  # package, checks file, extra lines
  local pkg=$1 checks=$2 expect=$work/expect-$(basename "$1")
  mkdir -p "$expect"
  local text=$pkg/script.txt
  if [ "$(head -c 3 "$text" | od -An -tx1 | tr -d ' ')" = efbbbf ]; then
    tail -c +4 "$text" | iconv -f UTF-8 -t CP932 > "$expect/script"
  else
    cp "$text" "$expect/script"  # the sample is code page 932 already
  fi
  {
    printf 'same\tTEXT\tRESOURCE_SCRIPT\t%s\n' "$(windows_path "$expect/script")"
    printf 'same\tBMP\tRESOURCE_BACKGROUND\t%s\n' "$(windows_path "$pkg/background.bmp")"
    local n=0 last=0 entry
    while IFS= read -r entry; do
      if [ -n "$entry" ]; then
        cp "$pkg/files/${entry//\\//}" "$expect/$n"
        printf 'same\tBIN\tRESOURCE_FILE%d\t%s\n' "$n" "$(windows_path "$expect/$n")"
      else
        printf 'absent\tBIN\tRESOURCE_FILE%d\n' "$n"
      fi
      n=$((n + 1))
    done < <(iconv -f CP932 -t UTF-8 "$expect/script" |
             awk 'BEGIN { RS = "\r\n" } /^%OutFiles$/ { on = 1; next } /^%%$/ { on = 0 }
                  on { gsub(/^[ \t]+|[ \t]+$/, ""); print }')
    printf 'absent\tBIN\tRESOURCE_FILE%d\n' "$n"
    sums_record "$expect" "$n" > "$expect/sums"
    printf 'same\tBIN\tRESOURCE_SUMS\t%s\n' "$(windows_path "$expect/sums")"
    printf 'stub\nchecksum\n'
  } > "$checks"
}

# The payload record as tools/pack/README.md draws it, made here by Python's
# zlib and hashlib from the payloads copied to EXPECT (numbered, up to COUNT).
# The payloads are random bytes or a few bytes: none shrinks, all are raw.
sums_record() {  # expect, count
  python3 - "$1" "$2" <<'PY'
import hashlib, os, struct, sys, zlib
expect, count = sys.argv[1], int(sys.argv[2])
last = max([n for n in range(count) if os.path.exists(os.path.join(expect, str(n)))], default=-1)
body = b"PSUM" + struct.pack("<II", 2, last + 1)
for n in range(last + 1):
    path = os.path.join(expect, str(n))
    if os.path.exists(path):
        data = open(path, "rb").read()
        body += struct.pack("<IIII", 1, len(data), len(data), zlib.crc32(data)) + hashlib.sha256(data).digest()
        body += bytes(36)
    else:
        body += bytes(84)
sys.stdout.buffer.write(body + struct.pack("<I", zlib.crc32(body)))
PY
}

run_probe() {  # packed probe, checks, label
  local output
  if output=$(wine "$1" "$(windows_path "$2")" 2>&1); then
    echo "$3: $output"
  else
    fail "$3: $output"
  fi
}

pack_into() {  # stub, package, output
  if [ "$mode" = windows ]; then
    wine "$pack" --stub "$(windows_path "$1")" -o "$(windows_path "$3")" "$(windows_path "$2")"
  else
    "$pack" --stub "$1" -o "$3" "$2"
  fi
}

if [ "$mode" = windows ]; then
  stubs=("$probes")
else
  stubs=("$probes/probe64.exe" "$probes/probe64s.exe" "$probes/probe64p.exe")
fi
for stub in "${stubs[@]}"; do
  for pkg in "$sample" "$utf8"; do
    label="$(basename "$pkg") in $(basename "$stub")"
    out=$work/$(basename "$pkg")-$(basename "$stub")
    checks=$out.checks
    if ! pack_into "$stub" "$pkg" "$out" > "$out.log" 2>&1; then
      fail "$label: pelkorpack failed: $(cat "$out.log")"; continue
    fi
    write_checks "$pkg" "$checks"
    if [ "$(basename "$stub")" = probe64p.exe ]; then
      # The package the stub carried is gone; what was not the package stays.
      printf 'absent\tBIN\tRESOURCE_FILE7\nabsent\tBIN\tRESOURCE_NOTE\n' >> "$checks"  # RESOURCE_SUMS: new, above
      printf 'same\tBIN\tKEEPME\t%s\n' "$(windows_path "$(dirname "$0")/probe/old/payload.bin")" >> "$checks"
    fi
    run_probe "$out" "$checks" "$label"
  done
done

echo "$failures failures"
[ "$failures" -eq 0 ]
