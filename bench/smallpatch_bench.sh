#!/bin/bash
# How small a patch of real software gets, and what applying it costs under Wine.
#
# Corpus: two consecutive versions of packages from Debian's archive (a point or
# security release beside the one before), fetched by name and version with
# `apt-get download`, kept in build/smallpatch-cache, unpacked with dpkg-deb -x.
# The patch is what changed: every regular file of the new version that is not
# byte for byte the same file of the old one, or that the old one lacks.
#
# sizes: the installer packed from those files raw, compressed at the packer's
# default level and as deltas against the old version (--from), beside the
# changed files themselves, an NSIS installer of them (solid LZMA), and per file
# pair `zstd -19 --long=30` whole and `--patch-from`, `xdelta3 -D -9 -S djw` and
# `bsdiff`; each as a ratio to NSIS.
# apply: each installer the packer made (build/win64, under Wine, through its
# window) over a copy of the old version, against `xcopy` of the same new files
# into the same copy and flushing them; and the installer's anonymous memory
# while it applies. Every apply is checked against the new version's files.
#
# Goals (GOAL_* below): whole-file installer (default compression) <= 0.95 x NSIS;
# with --from: office <= 0.07 x NSIS, pe and native (less the installer's program)
# <= the smallest of bsdiff, xdelta3 and zstd --patch-from per file pair; apply <=
# 1.25 x (copy + flush), each installer; at most 32 MiB anonymous while applying;
# the packer's peak memory <= 10 x the largest old + new file pair.
#
# usage: bench/smallpatch_bench.sh [--sizes | --apply] [runs] [corpus...]
#   --sizes    only the size tables (no apply; Wine only for a packer that needs it)
#   --apply    only the apply tables
#   runs       runs of each apply, alternately (default 3)
#   corpus     pe, office, native (default all three); see bench/smallpatch_README.md
# environment:
#   BUILD      the win64 build with pelkorPatch.exe, pelkorpack.exe, driver.exe (default build/win64)
#   PACKER     the packer to measure (default $BUILD/tools/pack/pelkorpack.exe; a .exe runs
#              under Wine, anything else natively); it packs into $BUILD's installer
#   BENCH_DIR  trees, packages, installers, prefix (default build/bench-smallpatch; ~1.5 GiB)
#   SMALLPATCH_CACHE  the downloaded packages (default build/smallpatch-cache)
set -euo pipefail

# ---------------------------------------------------------------- the packer's options
# The compressing packer is young: its option names live here and only here.
# A packer whose --help does not name an option gets "not measured" in its row.
PACK_LEVEL_FLAG="--level"      # names a compression level; its presence means the packer compresses
PACK_DEFAULT_FLAGS=()          # the packer's default level: nothing to say
PACK_RAW_FLAGS=(--raw)         # everything stored raw, with a packer that compresses by default
PACK_FROM_FLAG="--from"        # deltas against the old product folder, which follows the flag
PACK_DIFF_FLAG="--diff"        # [--script TEMPLATE] OLD NEW PACKAGE: the package folder of what changed

# ---------------------------------------------------------------- the goals
GOAL_WHOLE=0.95        # whole-file installer (default compression) <= this x NSIS
GOAL_APPLY=1.25        # apply <= this x (copy + flush), each installer
GOAL_ANON_MIB=32       # anonymous memory while applying, MiB
GOAL_PACKER_RSS=10     # the packer's peak memory <= this x the largest old + new file pair
# The --from installer's goal, per corpus: "nsis X" (<= X x NSIS), or "tools": less
# its program (a one-byte patch), at most the smallest of bsdiff, xdelta3 and zstd
# --patch-from per file pair.

# ---------------------------------------------------------------- the corpora
# "package old-version new-version": consecutive versions found in bookworm and
# bookworm-security / -updates (apt-cache madison). When a pair is no longer in
# the archive nor the cache, the two newest versions apt knows are used instead.
corpus_pe=(
  "grub-efi-amd64-signed 1+2.06+13+deb12u1 1+2.06+13+deb12u2"
  "systemd-boot-efi 252.38-1~deb12u1 252.39-1~deb12u2"
)
corpus_pe_about="PE images (EFI applications, PE32+)"
corpus_pe_from_goal="tools"
corpus_office=(
  "libreoffice-core 4:7.4.7-1+deb12u13 4:7.4.7-1+deb12u14"
  "libreoffice-common 4:7.4.7-1+deb12u13 4:7.4.7-1+deb12u14"
  "libreoffice-writer 4:7.4.7-1+deb12u13 4:7.4.7-1+deb12u14"
)
corpus_office_about="an office suite (ELF libraries, data)"
corpus_office_from_goal="nsis 0.07"
# A media player's update (upstream 3.0.23 -> 3.0.24): some four hundred plugins,
# most of them small shared libraries, nearly all of the changed bytes machine code.
vlc_old=3.0.23-0+deb12u1 vlc_new=3.0.24-0+deb12u1
corpus_native=(
  "libvlccore9 $vlc_old $vlc_new"
  "libvlc5 $vlc_old $vlc_new"
  "vlc-bin $vlc_old $vlc_new"
  "vlc-plugin-base $vlc_old $vlc_new"
  "vlc-plugin-qt $vlc_old $vlc_new"
  "vlc-plugin-video-output $vlc_old $vlc_new"
  "vlc-plugin-skins2 $vlc_old $vlc_new"
  "vlc-plugin-access-extra $vlc_old $vlc_new"
  "vlc-plugin-video-splitter $vlc_old $vlc_new"
  "vlc-plugin-visualization $vlc_old $vlc_new"
)
corpus_native_about="a media player and its plugins: hundreds of small x86-64 ELF shared libraries"
corpus_native_from_goal="tools"

root=$(cd "$(dirname "$0")/.." && pwd)
do_sizes=1 do_apply=1
case ${1:-} in
  --sizes) do_apply=0; shift ;;
  --apply) do_sizes=0; shift ;;
esac
runs=3
if [[ ${1:-} =~ ^[0-9]+$ ]]; then runs=$1; shift; fi
corpora=("$@")
((${#corpora[@]})) || corpora=(pe office native)
for c in "${corpora[@]}"; do
  declare -p "corpus_$c" >/dev/null 2>&1 || { echo "no corpus '$c' (pe, office, native)" >&2; exit 2; }
done

BUILD=${BUILD:-$root/build/win64}
cache=${SMALLPATCH_CACHE:-$root/build/smallpatch-cache}
source "$root/bench/lib.sh"

# What is missing is installed, the way scripts/setup.sh does it.
need=()
for tool in zstd:zstd xdelta3:xdelta3 bsdiff:bsdiff bzip2:bzip2 makensis:nsis dpkg-deb:dpkg bc:bc; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
[ -x /usr/bin/time ] || need+=(time)  # the packer's peak memory (not the shell's keyword)
if ((${#need[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

PACKER=${PACKER:-$BUILD/tools/pack/pelkorpack.exe}
[ -f "$PACKER" ] || { echo "missing $PACKER: build the win64 preset first, or name one in PACKER" >&2; exit 1; }
if ((do_apply)) || [[ $PACKER == *.exe ]]; then
  bench_begin "${BENCH_DIR:-$root/build/bench-smallpatch}"
else
  data=${BENCH_DIR:-$root/build/bench-smallpatch}
  mkdir -p "$data"
  log=$data/bench.log
  : >"$log"
  installer_stub=$BUILD/app/pelkorPatch.exe
fi
[ -f "$installer_stub" ] || { echo "missing $installer_stub: build the win64 preset first" >&2; exit 1; }
mkdir -p "$cache"
started=$(now)

# A path as the packer takes it: Windows' for one under Wine.
packer_path() { if [[ $PACKER == *.exe ]]; then winpath "$1"; else printf '%s\n' "$1"; fi; }
run_packer() { if [[ $PACKER == *.exe ]]; then wine "$PACKER" "$@"; else "$PACKER" "$@"; fi; }
# The same, its peak memory (max RSS, KiB) written to FILE; under Wine, Wine's own included.
run_packer_rss() { # FILE ARG...
  local f=$1
  shift
  if [[ $PACKER == *.exe ]]; then /usr/bin/time -f %M -o "$f" wine "$PACKER" "$@"; else /usr/bin/time -f %M -o "$f" "$PACKER" "$@"; fi
}

# Which of the options above this packer knows: its help names them.
packer_help=$(run_packer --help 2>&1 </dev/null || true)
knows() { grep -q -- "$1\\b" <<<"$packer_help"; }
compresses=0 raw_how="" from_how=""
knows "$PACK_LEVEL_FLAG" && compresses=1
if ((compresses)); then
  knows "${PACK_RAW_FLAGS[0]}" || raw_how="not measured: the packer compresses and has no ${PACK_RAW_FLAGS[*]}"
fi
# The default level, when the help says which, for the table's row.
default_level=$(grep -A3 -- "$PACK_LEVEL_FLAG" <<<"$packer_help" | grep -o '(default [0-9]*' | head -1 | tr -dc 0-9 || true)
zstd_label="installer, zstd default level${default_level:+ ($default_level)}"
makes_packages=0
knows "$PACK_DIFF_FLAG" && makes_packages=1
knows "$PACK_FROM_FLAG" || from_how="not measured: the packer has no $PACK_FROM_FLAG"

# ---------------------------------------------------------------- fetching and unpacking

versions_of() { apt-cache madison "$1" 2>/dev/null | awk -F'|' '{ gsub(/ /, "", $2); print $2 }' | sort -u; }
newest_two() { # VERSION... -> the two newest, older first
  local v best="" second=""
  for v in "$@"; do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then second=$best best=$v
    elif [ -z "$second" ] || dpkg --compare-versions "$v" gt "$second"; then second=$v; fi
  done
  [ -n "$second" ] && echo "$second $best"
}
deb_of() { echo "$cache/$1=$2.deb"; }

# NAME OLD NEW -> "NAME OLD NEW" with versions that can be had (cache or archive)
resolve_pair() {
  local name=$1 old=$2 new=$3 known
  known=$(versions_of "$name")
  local v ok=1
  for v in "$old" "$new"; do
    [ -s "$(deb_of "$name" "$v")" ] || grep -qxF -- "$v" <<<"$known" || ok=0
  done
  if ((ok)); then echo "$name $old $new"; return; fi
  local pair
  pair=$(newest_two $known) || { echo "no two versions of $name at hand (apt-cache madison $name)" >&2; return 1; }
  echo "$name $pair"
}

fetch() { # NAME VERSION: into the cache, once
  local deb tmp
  deb=$(deb_of "$1" "$2")
  [ -s "$deb" ] && return 0
  echo "fetching $1=$2" >&2
  tmp=$(mktemp -d "$cache/fetch.XXXXXX")
  if ! (cd "$tmp" && apt-get download -q "$1=$2") >>"$log" 2>&1; then
    rm -rf "$tmp"
    echo "cannot fetch $1=$2, see $log" >&2
    return 1
  fi
  mv "$tmp"/*.deb "$deb"
  rmdir "$tmp"
}

# A name the installer writes: ASCII without what Windows forbids or reserves.
# Other names are left out of the patch and counted.
name_chars='^[A-Za-z0-9._+@=,~ /-]+$'
name_reserved='(^|/)(con|prn|aux|nul|com[1-9]|lpt[1-9])(\.[^/]*)?(/|$)'
name_bad_end='[. ](/|$)'
name_ours='(^|/)~pelkor'
safe_name() {
  local lower=${1,,}
  [[ $1 =~ $name_chars ]] && ! [[ $lower =~ $name_reserved ]] && ! [[ $1 =~ $name_bad_end ]] && ! [[ $lower =~ $name_ours ]]
}

declare -A info
# CORPUS: $data/trees/CORPUS/{old,new}, the list of changed files and the package folder.
prepare_corpus() {
  local c=$1 line name old new pairs=() ref="corpus_$c[@]"
  for line in "${!ref}"; do pairs+=("$(resolve_pair $line)") || return 1; done
  for line in "${pairs[@]}"; do
    read -r name old new <<<"$line"
    fetch "$name" "$old" && fetch "$name" "$new" || return 1
  done
  local tree=$data/trees/$c stamp
  stamp=$(printf '%s\n' "${pairs[@]}")
  if [ "$(cat "$tree.made" 2>/dev/null)" != "$stamp" ]; then
    echo "unpacking $c" >&2
    rm -rf "$tree" "$tree.made" && mkdir -p "$tree/old" "$tree/new"
    for line in "${pairs[@]}"; do
      read -r name old new <<<"$line"
      dpkg-deb -x "$(deb_of "$name" "$old")" "$tree/old"
      dpkg-deb -x "$(deb_of "$name" "$new")" "$tree/new"
    done
    # The product's folders hold no links: a link is the same file twice.
    find "$tree/old" "$tree/new" -type l -delete
    printf '%s\n' "$stamp" >"$tree.made"
  fi
  info[$c:pairs]=$(printf '%s; ' "${pairs[@]}")

  # The changed files: new ones that differ from the old file of that path.
  local rel all=0 added=0 left_out=0 changed=()
  while IFS= read -r -d '' rel; do
    rel=${rel#./}
    all=$((all + 1))
    if [ -f "$tree/old/$rel" ] && cmp -s "$tree/old/$rel" "$tree/new/$rel"; then continue; fi
    if ! safe_name "$rel"; then left_out=$((left_out + 1)); echo "left out: $rel" >>"$log"; continue; fi
    [ -f "$tree/old/$rel" ] || added=$((added + 1))
    changed+=("$rel")
  done < <(cd "$tree/new" && find . -type f -print0 | sort -z)
  printf '%s\n' "${changed[@]}" >"$tree.changed"
  info[$c:all]=$all info[$c:changed]=${#changed[@]} info[$c:added]=$added info[$c:left_out]=$left_out
  info[$c:old_bytes]=$(cd "$tree/old" && find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')

  # The package folder: the changed files beside a script that names them.
  local pkg=$data/packages/$c
  local entries=() bytes=0 size pair largest=0 largest_name=""
  for rel in "${changed[@]}"; do
    entries+=("${rel//\//\\}")
    size=$(stat -c %s "$tree/new/$rel")
    bytes=$((bytes + size))
    # The largest old + new file pair the packer holds (an added file: new alone).
    pair=$size
    [ -f "$tree/old/$rel" ] && pair=$((pair + $(stat -c %s "$tree/old/$rel")))
    ((pair > largest)) && largest=$pair largest_name=$rel
  done
  info[$c:bytes]=$bytes info[$c:pair]=$largest info[$c:pair_name]=$largest_name
  if ((makes_packages)) && ((!left_out)) && package_by_packer "$c"; then
    info[$c:made_by]="$(basename "$PACKER") $PACK_DIFF_FLAG"
    return 0
  fi
  info[$c:made_by]="this script"
  rm -rf "$pkg" && mkdir -p "$pkg/files"
  cp "$root/resources/sample/background.bmp" "$pkg/"
  for rel in "${changed[@]}"; do
    mkdir -p "$pkg/files/$(dirname "$rel")"
    ln "$tree/new/$rel" "$pkg/files/$rel"
  done
  bench_script "$c" "${entries[@]}" >"$pkg/script.txt"
}

# The packer makes the package folder when it can; used only when its files are
# the very ones this script found changed, so both ways measure the same patch.
package_by_packer() { # CORPUS
  local c=$1 pkg=$data/packages/$1 tree=$data/trees/$1
  rm -rf "$pkg"
  bench_script "$c" | sed '/^%OutFiles/,$d' >"$data/$c.template.txt"
  if ! run_packer "$PACK_DIFF_FLAG" --script "$(packer_path "$data/$c.template.txt")" "$(packer_path "$tree/old")" \
    "$(packer_path "$tree/new")" "$(packer_path "$pkg")" >>"$log" 2>&1 </dev/null; then
    echo "$PACK_DIFF_FLAG failed on $c, see $log; the script makes the package" >&2
    return 1
  fi
  if [ "$(cd "$pkg/files" && find . -type f | sed 's|^\./||' | sort)" != "$(sort "$tree.changed")" ]; then
    echo "$PACK_DIFF_FLAG of $c holds other files than changed; the script makes the package" >&2
    return 1
  fi
  cp "$root/resources/sample/background.bmp" "$pkg/"
}

# ---------------------------------------------------------------- sizes

size_of() { stat -c %s "$1"; }

# VARIANT FLAGS...: $data/CORPUS_VARIANT.exe; its size, or nothing when the packer failed.
pack_variant() {
  local c=$1 v=$2 out=$data/$1_$2.exe t0 t1
  shift 2
  rm -f "$out" "$data/packer.rss"
  t0=$(now)
  if run_packer_rss "$data/packer.rss" "$@" --stub "$(packer_path "$installer_stub")" -o "$(packer_path "$out")" \
    "$(packer_path "$data/packages/$c")" >>"$log" 2>&1 </dev/null && [ -f "$out" ]; then
    t1=$(now)
    info[$c:$v]=$(size_of "$out") info[$c:$v:s]=$(sub "$t1" "$t0")
    info[$c:$v:rss]=$(tail -1 "$data/packer.rss" | tr -dc 0-9)
  else
    info[$c:$v:why]="not measured: the packer refused or failed (see $log)"
  fi
}

# A patch of one byte, packed the packer's default way: the installer's program,
# picture and script, which every installer of the corpus carries too.
pack_tiny() { # CORPUS
  local c=$1 tiny=$data/packages/$1_tiny
  rm -rf "$tiny" "$data/${c}_tiny.exe" && mkdir -p "$tiny/files" && printf x >"$tiny/files/tiny.bin"
  cp "$root/resources/sample/background.bmp" "$tiny/" && bench_script tiny tiny.bin >"$tiny/script.txt"
  rm -f "$data/packer.rss"
  run_packer_rss "$data/packer.rss" --stub "$(packer_path "$installer_stub")" -o "$(packer_path "$data/${c}_tiny.exe")" \
    "$(packer_path "$tiny")" >>"$log" 2>&1 </dev/null || true
  [ -f "$data/${c}_tiny.exe" ] && info[$c:tiny:rss]=$(tail -1 "$data/packer.rss" | tr -dc 0-9)
}

nsis_installer() { # CORPUS -> info[CORPUS:nsis]
  local c=$1 dir=$data/nsis/$1 rel last="" t0
  rm -rf "$dir" && mkdir -p "$dir"
  {
    echo 'Unicode true'
    echo 'SetCompressor /SOLID lzma'
    echo "OutFile \"$dir/$c.exe\""
    echo "Name \"$c\""
    echo 'InstallDir "$PROGRAMFILES\bench"'
    echo 'RequestExecutionLevel user'
    echo 'Section'
    while IFS= read -r rel; do
      local d
      d=$(dirname "$rel")
      [ "$d" = "$last" ] || { echo "  SetOutPath \"\$INSTDIR\\${d//\//\\}\""; last=$d; }
      echo "  File \"$data/trees/$c/new/$rel\""
    done <"$data/trees/$c.changed"
    echo 'SectionEnd'
  } >"$dir/$c.nsi"
  t0=$(now)
  makensis -V2 "$dir/$c.nsi" >>"$log" 2>&1 || { echo "makensis failed on $dir/$c.nsi, see $log" >&2; exit 1; }
  info[$c:nsis]=$(size_of "$dir/$c.exe") info[$c:nsis:s]=$(sub "$(now)" "$t0")
}

# Per file pair: zstd as the packer would use it whole and as a delta, xdelta3 and
# bsdiff. An added file has no old one: each tool compresses it alone (zstd -19,
# xdelta3 without a source, and for bsdiff bzip2 -9, the compressor of its
# patches). xdelta3 runs with -D: by itself it would unpack a gzip file, diff that
# and pack it again when applying, which measures something other than a patch of
# the bytes shipped.
reference_tools() { # CORPUS
  local c=$1 tree=$data/trees/$1 out=$data/ref/$1 rel o t0
  local whole=0 zd=0 xd=0 bd=0 tz=0 tzd=0 txd=0 tbd=0
  rm -rf "$out" && mkdir -p "$out"
  while IFS= read -r rel; do
    o=$out/x
    t0=$(now)
    zstd -q -19 --long=30 -f "$tree/new/$rel" -o "$o.zst" 2>>"$log"
    tz=$(echo "$tz + $(now) - $t0" | bc -l)
    whole=$((whole + $(size_of "$o.zst")))
    if [ -f "$tree/old/$rel" ]; then
      t0=$(now)
      zstd -q -19 --long=30 -f --patch-from="$tree/old/$rel" "$tree/new/$rel" -o "$o.pzst" 2>>"$log"
      tzd=$(echo "$tzd + $(now) - $t0" | bc -l)
      t0=$(now)
      xdelta3 -e -f -D -9 -S djw -s "$tree/old/$rel" "$tree/new/$rel" "$o.xd3" 2>>"$log"
      txd=$(echo "$txd + $(now) - $t0" | bc -l)
      t0=$(now)
      # bsdiff maps both files, and cannot map an empty one: nothing to diff against.
      if [ -s "$tree/old/$rel" ] && [ -s "$tree/new/$rel" ]; then
        bsdiff "$tree/old/$rel" "$tree/new/$rel" "$o.bsd" 2>>"$log"
      else
        bzip2 -9 -c "$tree/new/$rel" >"$o.bsd"
      fi
      tbd=$(echo "$tbd + $(now) - $t0" | bc -l)
    else
      cp "$o.zst" "$o.pzst"
      t0=$(now)
      xdelta3 -e -f -D -9 -S djw "$tree/new/$rel" "$o.xd3" 2>>"$log"
      txd=$(echo "$txd + $(now) - $t0" | bc -l)
      t0=$(now)
      bzip2 -9 -c "$tree/new/$rel" >"$o.bsd"
      tbd=$(echo "$tbd + $(now) - $t0" | bc -l)
    fi
    zd=$((zd + $(size_of "$o.pzst"))) xd=$((xd + $(size_of "$o.xd3"))) bd=$((bd + $(size_of "$o.bsd")))
  done <"$tree.changed"
  info[$c:zstd19]=$whole info[$c:zstdfrom]=$zd info[$c:xdelta]=$xd info[$c:bsdiff]=$bd
  info[$c:zstd19:s]=$tz info[$c:zstdfrom:s]=$tzd info[$c:xdelta:s]=$txd info[$c:bsdiff:s]=$tbd
  rm -rf "$out"
}

measure_sizes() { # CORPUS
  local c=$1
  echo "sizes of $c: ${info[$c:changed]} files, $(mb "${info[$c:bytes]}") MB" >&2
  if ((compresses)); then
    [ -n "$raw_how" ] && info[$c:raw:why]=$raw_how || pack_variant "$c" raw "${PACK_RAW_FLAGS[@]}"
    pack_variant "$c" zstd "${PACK_DEFAULT_FLAGS[@]}"
  else
    pack_variant "$c" raw
    info[$c:zstd:why]="not measured: the packer has no $PACK_LEVEL_FLAG"
  fi
  if [ -n "$from_how" ]; then
    info[$c:from:why]=$from_how
  else
    pack_variant "$c" from "${PACK_DEFAULT_FLAGS[@]}" "$PACK_FROM_FLAG" "$(packer_path "$data/trees/$c/old")"
  fi
  pack_tiny "$c"
  [ -f "$data/${c}_tiny.exe" ] && info[$c:tiny_size]=$(size_of "$data/${c}_tiny.exe")
  nsis_installer "$c"
  reference_tools "$c"
}

mb() { printf '%.2f' "$(echo "$1 / 1000000" | bc -l)"; }
secs() { printf '%.1f' "$1"; }

# A size cell: MB (x NSIS) or why it is missing.
size_cell() { # CORPUS KEY
  local c=$1 k=$2
  if [ -n "${info[$c:$k]:-}" ]; then
    echo "$(mb "${info[$c:$k]}") | $(ratio "${info[$c:$k]}" "${info[$c:nsis]}")"
  else
    echo "${info[$c:$k:why]:-not measured} | -"
  fi
}
payload_cell() { [ -n "${info[$1:$2]:-}" ] && [ -n "${info[$1:tiny_size]:-}" ] && mb "$((info[$1:$2] - info[$1:tiny_size]))" || echo -; }
time_cell() { [ -n "${info[$1:$2:s]:-}" ] && secs "${info[$1:$2:s]}" || echo -; }

# The packer run (raw, zstd, from) of the largest peak memory, or nothing.
packer_peak() { # CORPUS
  local c=$1 v peak=""
  for v in raw zstd from; do
    [ -n "${info[$c:$v:rss]:-}" ] || continue
    if [ -z "$peak" ] || ((info[$c:$v:rss] > info[$c:$peak:rss])); then peak=$v; fi
  done
  echo "$peak"
}
# Its row of the sizes table: the peak memory beside the largest old + new file pair.
packer_rss_label() { # CORPUS
  local c=$1 tiny="not measured" wine=""
  [ -n "${info[$c:tiny:rss]:-}" ] && tiny="$(mb "$((info[$c:tiny:rss] * 1024))") MB"
  [[ $PACKER == *.exe ]] && wine=", Wine's own included"
  echo "packer's peak memory, MB (max RSS$wine; one-byte patch $tiny), x the largest" \
    "old + new file pair ($(mb "${info[$c:pair]}") MB, ${info[$c:pair_name]##*/})"
}
packer_rss_cell() { # CORPUS: MB | x pair | made in s
  local c=$1 v
  v=$(packer_peak "$c")
  [ -n "$v" ] || { echo "not measured | - | -"; return; }
  echo "$(mb "$((info[$c:$v:rss] * 1024))") ($v) | $(ratio "$((info[$c:$v:rss] * 1024))" "${info[$c:pair]}") x pair | $(time_cell "$c" "$v")"
}

report_sizes() {
  local c
  echo
  echo "sizes: the files that changed between two versions of Debian packages, as a patch; MB = 10^6 bytes"
  echo "installer: $(basename "$PACKER") packing into $installer_stub;"
  echo "\"less its program\": less a one-byte patch of the same packer (the program, its picture and script);"
  echo "NSIS $(makensis -VERSION) SetCompressor /SOLID lzma; zstd $(zstd -V | grep -o 'v[0-9.]*') -19 --long=30 per file"
  echo "(--patch-from the old file); xdelta3 $(xdelta3 -V 2>&1 | grep -o "version [0-9.]*" | head -1 | cut -d" " -f2) -9 -S djw per file pair;"
  echo "bsdiff $(dpkg-query -W -f='${Version}' bsdiff 2>/dev/null) per file pair; an added file compressed alone (by bsdiff's bzip2 -9)"
  for c in "${corpora[@]}"; do
    [ -n "${info[$c:nsis]:-}" ] || continue
    local about="corpus_${c}_about"
    echo
    echo "corpus $c: ${!about}: ${info[$c:pairs]%; }; package folder made by ${info[$c:made_by]}"
    echo "${info[$c:all]} files in the new version ($(mb "${info[$c:old_bytes]}") MB in the old), ${info[$c:changed]} changed" \
      "(${info[$c:added]} of them added), $(mb "${info[$c:bytes]}") MB of changed files$( ((info[$c:left_out])) &&
        echo "; ${info[$c:left_out]} left out for names Windows cannot take")"
    echo
    echo "| | MB | x NSIS | made in s | installer less its program, MB |"
    echo "|---|---|---|---|---|"
    echo "| changed files | $(mb "${info[$c:bytes]}") | $(ratio "${info[$c:bytes]}" "${info[$c:nsis]}") | | |"
    echo "| installer, raw | $(size_cell "$c" raw) | $(time_cell "$c" raw) | $(payload_cell "$c" raw) |"
    echo "| $zstd_label | $(size_cell "$c" zstd) | $(time_cell "$c" zstd) | $(payload_cell "$c" zstd) |"
    echo "| installer, $PACK_FROM_FLAG old version | $(size_cell "$c" from) | $(time_cell "$c" from) | $(payload_cell "$c" from) |"
    echo "| NSIS solid LZMA | $(mb "${info[$c:nsis]}") | 1.00 | $(time_cell "$c" nsis) | |"
    echo "| zstd -19 --long=30, per file | $(size_cell "$c" zstd19) | $(time_cell "$c" zstd19) | |"
    echo "| zstd -19 --long=30 --patch-from, per file | $(size_cell "$c" zstdfrom) | $(time_cell "$c" zstdfrom) | |"
    echo "| xdelta3 -9 -S djw, per file | $(size_cell "$c" xdelta) | $(time_cell "$c" xdelta) | |"
    echo "| bsdiff, per file | $(size_cell "$c" bsdiff) | $(time_cell "$c" bsdiff) | |"
    echo "| $(packer_rss_label "$c") | $(packer_rss_cell "$c") | |"
  done
}

# ---------------------------------------------------------------- apply

target=$data/target
# The installer finds the old version's copy through its Start-menu shortcut.
((do_apply)) && bench_shortcut "$target"
apply_steps=(window time start click 101 box time box expect-box-text "$BENCH_SUCCESS" press OK click 102 expect-exit 0)

# The target back to the old version: the changed files old again, the added ones gone.
restore_target() { # CORPUS
  local c=$1 rel tree=$data/trees/$1
  while IFS= read -r rel; do
    if [ -f "$tree/old/$rel" ]; then cp "$tree/old/$rel" "$target/$rel"; else rm -f "$target/$rel"; fi
  done <"$tree.changed"
  rm -f "$target/tiny.bin"
  sync
}

# Whether the target holds the new version of every changed file and nothing of ours.
target_is_new() { # CORPUS
  local c=$1 rel
  while IFS= read -r rel; do
    cmp -s "$data/trees/$c/new/$rel" "$target/$rel" || { echo "after the apply $rel is not the new file" >>"$log"; return 1; }
  done <"$data/trees/$c.changed"
  [ -z "$(find "$target" -name '~pelkor*' -print -quit)" ]
}

# Seconds from pressing start to the success box, or nothing when the run failed.
apply_once() { # CORPUS VARIANT
  local out
  restore_target "$1"
  out=$(wine "$driver" --timeout 300 "$(winpath "$data/$1_$2.exe")" "${apply_steps[@]}" </dev/null 2>>"$log") || true
  printf '%s\n' "$out" >>"$log"
  grep -q '^DONE pass' <<<"$out" || return 0
  echo "($(time_of box "$out") - $(time_of start "$out")) / 1000" | bc -l
}

cmd_once() { # COMMAND-LINE: wall seconds
  local t0
  t0=$(now)
  wine cmd /c "$1" >>"$log" 2>&1 </dev/null
  sub "$(now)" "$t0"
}

# xcopy of the package's files over the old version, and the flush of what it wrote.
copy_once() { # CORPUS: "copy-seconds flush-seconds"
  local c=$1 t t0
  restore_target "$c"
  t=$(cmd_once "xcopy /s /e /q /y $(winpath "$data/packages/$c/files")\\* $(winpath "$target")\\")
  t0=$(now)
  (cd "$target" && tr '\n' '\0' <"$data/trees/$c.changed" | xargs -0 sync)
  echo "$t $(sub "$(now)" "$t0")"
}

anon_sampler() { # PID OUT
  while [ -e "/proc/$1/status" ]; do status_kib "$1" RssAnon >>"$2" 2>/dev/null || break; sleep 0.02; done
}
memory_hook() { # before|after PID
  if [ "$1" = before ]; then
    : >"$data/anon.samples"
    anon_sampler "$2" "$data/anon.samples" &
    sampler_pid=$!
  else
    local after
    after=$(status_kib "$2" RssAnon)
    kill "$sampler_pid" 2>/dev/null || true
    wait "$sampler_pid" 2>/dev/null || true
    anon_peak=$(largest $(cat "$data/anon.samples") "$after")
  fi
}

measure_apply() { # CORPUS
  local c=$1 v r t f variants=()
  echo "applying $c ($runs runs each)" >&2
  rm -rf "$target" && cp -a "$data/trees/$c/old" "$target"
  # The fixed cost of a run (the click, one file, the box), taken off every apply.
  # An installer that cannot take this patch takes none.
  info[$c:apply_tried]=1
  [ -f "$data/${c}_tiny.exe" ] || pack_tiny "$c"
  local tiny_fails=""
  [ -n "$(apply_once "$c" tiny)" ] || tiny_fails="not measured: the installer fails even a one-byte patch of this packer (see $log)"
  for v in raw zstd from; do
    if [ -n "$tiny_fails" ]; then
      info[$c:apply:$v:why]=$tiny_fails
    elif [ ! -f "$data/${c}_$v.exe" ]; then
      info[$c:apply:$v:why]=${info[$c:$v:why]:-not measured: no installer}
      continue
    fi
    # The warm run, checked: an installer that refuses this package, fails, or
    # writes anything but the new files is left out of the timing.
    if [ -z "$(apply_once "$c" "$v")" ] || ! target_is_new "$c"; then
      info[$c:apply:$v:why]="not measured: the installer failed on it or wrote other files (see $log)"
      continue
    fi
    variants+=("$v")
  done
  ((${#variants[@]})) || { restore_target "$c"; return 0; }
  copy_once "$c" >/dev/null
  local -A times
  local copies=() flushes=() bases=() tinies=()
  for ((r = 0; r < runs; r++)); do
    # Which goes first changes each run.
    local order=("${variants[@]}" copy)
    ((r % 2)) && order=(copy "${variants[@]}")
    for v in "${order[@]}"; do
      if [ "$v" = copy ]; then
        read -r t f < <(copy_once "$c")
        copies+=("$t") flushes+=("$f")
      else
        t=$(apply_once "$c" "$v")
        [ -n "$t" ] || { echo "the $v installer of $c failed in run $r, see $log" >&2; exit 1; }
        times[$v]+=" $t"
      fi
    done
    bases+=("$(cmd_once rem)")
    tinies+=("$(apply_once "$c" tiny)")
  done
  local base tinyb
  base=$(median "${bases[@]}") tinyb=$(median "${tinies[@]}")
  info[$c:copy]=$(sub "$(median "${copies[@]}")" "$base") info[$c:copy_best]=$(sub "$(best "${copies[@]}")" "$base")
  info[$c:flush]=$(median "${flushes[@]}") info[$c:cmd_base]=$base info[$c:tiny]=$tinyb
  for v in "${variants[@]}"; do
    info[$c:apply:$v]=$(sub "$(median ${times[$v]})" "$tinyb")
    info[$c:apply:$v:best]=$(sub "$(best ${times[$v]})" "$tinyb")
    restore_target "$c"
    drive_with_hook "${c}_$v" memory_hook window snapshot before click 101 box snapshot after press OK click 102 expect-exit 0
    info[$c:apply:$v:anon]=$anon_peak
  done
  restore_target "$c"
}

report_apply() {
  local c v label
  echo
  echo "apply under Wine ($(wine --version)): $runs runs each, alternately, warm cache, $(nproc) cores; seconds,"
  echo "median (best); each installer over a copy of the old version, from pressing start to the success box,"
  echo "less a patch of one byte; copy: xcopy /s of the same new files over the same copy, less an empty cmd,"
  echo "and flush: sync of the files it wrote. Anonymous memory: the largest sample (every 20 ms) while applying"
  for c in "${corpora[@]}"; do
    [ -n "${info[$c:apply_tried]:-}" ] || continue
    echo
    if [ -n "${info[$c:copy]:-}" ]; then
      echo "corpus $c: ${info[$c:changed]} files, $(mb "${info[$c:bytes]}") MB over $(mb "${info[$c:old_bytes]}") MB;" \
        "copy $(fmt "${info[$c:copy]}") ($(fmt "${info[$c:copy_best]}")) s + flush $(fmt "${info[$c:flush]}") s;" \
        "one-byte patch $(fmt "${info[$c:tiny]}") s, empty cmd $(fmt "${info[$c:cmd_base]}") s"
    else
      echo "corpus $c: ${info[$c:changed]} files, $(mb "${info[$c:bytes]}") MB over $(mb "${info[$c:old_bytes]}") MB;" \
        "no installer applied it, so nothing was timed"
    fi
    echo
    echo "| installer | apply s | apply / copy | apply / (copy + flush) | anonymous MiB, largest |"
    echo "|---|---|---|---|---|"
    for v in raw zstd from; do
      label=$(case $v in raw) echo raw ;; zstd) echo "${zstd_label#installer, }" ;; from) echo "$PACK_FROM_FLAG old version" ;; esac)
      if [ -n "${info[$c:apply:$v]:-}" ]; then
        echo "| $label | $(fmt "${info[$c:apply:$v]}") ($(fmt "${info[$c:apply:$v:best]}")) |" \
          "$(ratio "${info[$c:apply:$v]}" "${info[$c:copy]}") |" \
          "$(ratio "${info[$c:apply:$v]}" "$(echo "${info[$c:copy]} + ${info[$c:flush]}" | bc -l)") |" \
          "$(printf '%.1f' "$(echo "${info[$c:apply:$v:anon]} / 1024" | bc -l)") |"
      else
        echo "| $label | ${info[$c:apply:$v:why]} | | | |"
      fi
    done
  done
}

# ---------------------------------------------------------------- goals

verdict() { # VALUE LIMIT
  [ -n "$1" ] || { echo "not measured"; return; }
  (($(echo "$1 <= $2" | bc -l))) && echo "met ($(printf '%.2f' "$1"))" || echo "MISSED ($(printf '%.2f' "$1"))"
}
# The --from installer against its corpus's goal: "<= GOAL: met|MISSED (ratio)".
from_goal_cell() { # CORPUS
  local c=$1 goal="corpus_${1}_from_goal" how limit
  read -r how limit <<<"${!goal:-nsis 0.07}"
  if [ "$how" = nsis ]; then
    local r=""
    [ -n "${info[$c:from]:-}" ] && r=$(echo "${info[$c:from]} / ${info[$c:nsis]}" | bc -l)
    echo "<= $limit x NSIS: $(verdict "$r" "$limit")"
    return
  fi
  # The smallest per-file delta tool, and the installer less its program.
  local k best="" name
  for k in bsdiff xdelta zstdfrom; do
    [ -n "${info[$c:$k]:-}" ] || continue
    if [ -z "$best" ] || ((info[$c:$k] < info[$c:$best])); then best=$k; fi
  done
  name=$(case $best in bsdiff) echo bsdiff ;; xdelta) echo xdelta3 ;; zstdfrom) echo "zstd --patch-from" ;; esac)
  local r=""
  [ -n "$best" ] && [ -n "${info[$c:from]:-}" ] && [ -n "${info[$c:tiny_size]:-}" ] &&
    r=$(echo "(${info[$c:from]} - ${info[$c:tiny_size]}) / ${info[$c:$best]}" | bc -l)
  echo "less its program <= smallest per-file delta (${name:-none}${best:+, $(mb "${info[$c:$best]}") MB}): $(verdict "$r" 1)"
}
report_goals() {
  local c v
  echo
  echo "goals (met or MISSED, with the ratio to the limit's base)"
  echo
  echo "| corpus | whole-file installer (${zstd_label#installer, }) <= $GOAL_WHOLE x NSIS | $PACK_FROM_FLAG installer |" \
    "apply <= $GOAL_APPLY x (copy + flush), each installer | anonymous <= $GOAL_ANON_MIB MiB (MiB) |" \
    "packer's peak memory <= $GOAL_PACKER_RSS x largest old + new file pair |"
  echo "|---|---|---|---|---|---|"
  for c in "${corpora[@]}"; do
    local s1="" s2="" ap="" mem="" rss=""
    if [ -n "${info[$c:nsis]:-}" ]; then
      [ -n "${info[$c:zstd]:-}" ] && s1=$(echo "${info[$c:zstd]} / ${info[$c:nsis]}" | bc -l)
      s1=$(verdict "$s1" "$GOAL_WHOLE") s2=$(from_goal_cell "$c")
      v=$(packer_peak "$c")
      [ -n "$v" ] && rss=$(echo "${info[$c:$v:rss]} * 1024 / ${info[$c:pair]}" | bc -l)
      rss=$(verdict "$rss" "$GOAL_PACKER_RSS")
    else
      s1="sizes not run" s2="sizes not run" rss="sizes not run"
    fi
    for v in raw zstd from; do
      [ -n "${info[$c:apply:$v]:-}" ] || continue
      ap+="$v $(verdict "$(echo "${info[$c:apply:$v]} / (${info[$c:copy]} + ${info[$c:flush]})" | bc -l)" "$GOAL_APPLY"); "
      mem+="$v $(verdict "$(echo "${info[$c:apply:$v:anon]} / 1024" | bc -l)" "$GOAL_ANON_MIB"); "
    done
    ap=${ap%; } mem=${mem%; }
    echo "| $c | $s1 | $s2 | ${ap:-not measured} | ${mem:-not measured} | $rss |"
  done
}

# ---------------------------------------------------------------- run

for c in "${corpora[@]}"; do
  prepare_corpus "$c" || { echo "corpus $c left out" >&2; continue; }
  # No installer of an earlier run, perhaps by another packer, stands in for one of this run.
  rm -f "$data/${c}"_{raw,zstd,from,tiny}.exe
  ((do_sizes)) && measure_sizes "$c"
  if ((do_apply)); then
    # Without a size run, the installers are packed here.
    if ! ((do_sizes)); then
      if ((compresses)); then
        [ -n "$raw_how" ] || pack_variant "$c" raw "${PACK_RAW_FLAGS[@]}"
        pack_variant "$c" zstd "${PACK_DEFAULT_FLAGS[@]}"
      else
        pack_variant "$c" raw
        info[$c:zstd:why]="not measured: the packer has no $PACK_LEVEL_FLAG"
      fi
      [ -n "$from_how" ] && info[$c:from:why]=$from_how
      [ -n "$from_how" ] || pack_variant "$c" from "${PACK_DEFAULT_FLAGS[@]}" "$PACK_FROM_FLAG" "$(packer_path "$data/trees/$c/old")"
    fi
    measure_apply "$c"
  fi
done

((do_sizes)) && report_sizes
((do_apply)) && report_apply
report_goals
echo
echo "run time $(printf '%.0f' "$(sub "$(now)" "$started")") s (downloads that were cached not counted)"
