#!/usr/bin/env bash
# The release archives, made by scripts/release.sh and tried as a new user
# would: each unpacked into a fresh folder, its packer run on its own sample.
#   - Two releases in a row must be byte for byte the same: one from this tree,
#     one from a copy of it at another path, built there from nothing, under
#     another umask, in a time zone fourteen hours ahead of UTC and seconds
#     later (times, modes, entry order and the programs' bytes come from the
#     commit, not from the machine, its clock or the folder); SHA256SUMS must
#     check.
#   - Each archive holds the README and sample of the tree and nothing else
#     but its packer (and the start-here text in the zips).
#   - linux-x86_64.tar.gz: the packer links only to the C library, at glibc
#     2.35 at most; its --version shows the project's version for itself and
#     both installers; it packs its sample for both architectures, and
#     --list / --verify take the results.
#   - windows-x64.zip: the same under Wine, up to the caption of the installer
#     it makes (tests/release/wine-x64.sh).
#   - windows-x86.zip, which this machine cannot run: a 32-bit console program
#     importing only what the packer imports today, carrying the version, and
#     byte for byte the same two installers as the other two packers: the same
#     build, whichever architecture the packer's own code was compiled for.
# Needs the win64 build's e2e driver (built here when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

fail() { printf '[release] FAIL: %s\n' "$*" >&2; exit 1; }
step() { printf '[release] %s\n' "$*" >&2; }

version=$(sed -n 's/^project(pelkorPatch VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
x86=pelkorpack-$version-windows-x86
x64=pelkorpack-$version-windows-x64
linux=pelkorpack-$version-linux-x86_64

work=$(mktemp -d "${TMPDIR:-/tmp}/pelkor-release.XXXXXX")
cleanup() {
  # The Wine part stops its own server; a prefix is removed only once it is.
  [ "${keep:-}" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT

# ---------------------------------------------------------------- reproducible
# One date for both releases, taken once: a commit made while the test runs must
# not give the second another.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
step "release from this tree"
SOURCE_DATE_EPOCH=$epoch bash scripts/release.sh "$work/a" || fail "scripts/release.sh failed"
# The copy: the tree's files as they are now, committed or not (ignored ones,
# such as build/, left out), without .git: it takes the commit's time from
# SOURCE_DATE_EPOCH, as a release from a source archive would.
step "release from a copy of the tree, built from nothing in $work/tree"
mkdir "$work/tree"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - --ignore-failed-read -cf - | tar -xf - -C "$work/tree"
sleep 2  # zip times have two-second steps: a time taken from the clock would show
# Fourteen hours off UTC: a date taken in local time moves the day, whatever zone
# the first release was made in.
[ -f /usr/share/zoneinfo/Pacific/Kiritimati ] || fail "no time zone data (Debian: tzdata)"
(umask 077 && cd "$work/tree" && TZ=Pacific/Kiritimati SOURCE_DATE_EPOCH=$epoch bash scripts/release.sh "$work/b") ||
  fail "scripts/release.sh failed in the copy of the tree"
expected=$(printf '%s\n' "$linux.tar.gz" "$x64.zip" "$x86.zip" SHA256SUMS | sort)
[ "$(ls "$work/a")" = "$expected" ] || fail "the release holds $(ls "$work/a" | tr '\n' ' ')instead of $(tr '\n' ' ' <<<"$expected")"
differing=
for f in $expected; do
  cmp -s "$work/a/$f" "$work/b/$f" || differing+="$f "
done
# Both releases stay for a look at what differs.
[ -z "$differing" ] || { keep=1; fail "${differing}differ between two releases of the same commit (in $work/a and $work/b)"; }
rm -rf "$work/tree"
step "two releases are byte for byte the same: $(tr '\n' ' ' <<<"$expected")"
(cd "$work/a" && sha256sum -c SHA256SUMS) || fail "SHA256SUMS does not match the archives"

# ---------------------------------------------------------------- contents
# Every archive: README and sample as in the tree, one top folder named like
# the archive, one date on every entry; the zips also the start-here text, as
# UTF-8 with a byte-order mark and CR LF, for Windows Notepad.
python3 - "$work/a" "$version" <<'PY' || fail "an archive's contents are wrong (above)"
import sys, tarfile, zipfile
dist, version = sys.argv[1:3]
tree = {"README.md": "tools/pack/README.md", "sample/script.txt": "resources/sample/script.txt",
        "sample/background.bmp": "resources/sample/background.bmp",
        "sample/files/update.dat": "resources/sample/files/update.dat"}
bad = []
def check(archive, top, entries, packer):  # entries: the files' names and bytes, in the archive's order
    names = sorted(entries)
    want = sorted(f"{top}/{n}" for n in list(tree) + [packer] + (["START-HERE.txt"] if archive.endswith(".zip") else []))
    if names != want:
        bad.append(f"{archive}: files {names}, not {want}")
    if list(entries) != sorted(entries):
        bad.append(f"{archive}: entries not in sorted order")
    for name, source in tree.items():
        if entries.get(f"{top}/{name}") != open(source, "rb").read():
            bad.append(f"{archive}: {name} differs from {source}")
for arch in ("x86", "x64"):
    archive = f"pelkorpack-{version}-windows-{arch}.zip"
    top = archive[:-4]
    with zipfile.ZipFile(f"{dist}/{archive}") as z:
        infos = z.infolist()
        check(archive, top, {i.filename: z.read(i) for i in infos}, "pelkorpack.exe")
        if len({i.date_time for i in infos}) != 1:
            bad.append(f"{archive}: entries carry different dates")
        text = z.read(f"{top}/START-HERE.txt")
        if not text.startswith(b"\xef\xbb\xbf") or b"\n" in text.replace(b"\r\n", b""):
            bad.append(f"{archive}: START-HERE.txt is not UTF-8 with a byte-order mark and CR LF")
        body = text[3:].decode("utf-8")
        if version not in body or "はじめに" not in body or "Start here" not in body:
            bad.append(f"{archive}: START-HERE.txt lacks the version, the Japanese or the English part")
archive = f"pelkorpack-{version}-linux-x86_64.tar.gz"
top = archive[:-7]
with tarfile.open(f"{dist}/{archive}") as t:
    members = t.getmembers()
    check(archive, top, {m.name: t.extractfile(m).read() for m in members if m.isfile()}, "pelkorpack")
    if {(m.uid, m.gid, m.uname, m.gname) for m in members} != {(0, 0, "", "")}:
        bad.append(f"{archive}: entries not owned by 0:0 without names")
    if len({m.mtime for m in members}) != 1:
        bad.append(f"{archive}: entries carry different times")
    modes = {m.name.split("/", 1)[-1]: m.mode for m in members}
    if modes.get("pelkorpack") != 0o755 or any(m.mode != 0o644 for m in members if m.isfile() and not m.name.endswith("/pelkorpack")):
        bad.append(f"{archive}: modes are not 755 for the packer and 644 for the rest: {modes}")
for b in bad:
    print("[release]", b, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
step "every archive holds its packer, the README, the sample (and the start-here text)"

# ---------------------------------------------------------------- Linux
step "$linux.tar.gz in a fresh folder"
mkdir "$work/linux"
tar -xzf "$work/a/$linux.tar.gz" -C "$work/linux"
dir=$work/linux/$linux
bash scripts/check-linux-packer.sh "$dir/pelkorpack" || fail "the Linux packer would not start on every supported system"
# A bare environment: nothing of this shell's (LD_LIBRARY_PATH, a build's PATH) helps it.
user() { (cd "$dir" && env -i PATH=/usr/bin:/bin HOME="$work/linux" ./pelkorpack "$@"); }
shown=$(user --version) || fail "pelkorpack --version failed"
printf '%s\n' "$shown" | sed 's/^/[release] /' >&2
for want in "pelkorpack $version" "  i686: file version $version," "  x86_64: file version $version,"; do
  grep -qF -- "$want" <<<"$shown" || fail "pelkorpack --version does not show \"$want\""
done
caption=$(iconv -f CP932 -t UTF-8 "$dir/sample/script.txt" | tr -d '\r' | sed -n '/^\*Caption$/{n;s/^\s*//;p;q}')
[ -n "$caption" ] || fail "the sample script has no *Caption"
user --arch x86_64 sample >&2 || fail "pelkorpack --arch x86_64 sample failed"
user -o sample-i686.exe sample >&2 || fail "pelkorpack sample (i686) failed"
for made in "sample.exe x86_64" "sample-i686.exe i686"; do
  read -r exe arch <<<"$made"
  [ -f "$dir/$exe" ] || fail "pelkorpack wrote no $exe"
  listing=$(user --list "$exe") || fail "pelkorpack --list $exe failed: $listing"
  grep -qxF "$exe: $arch installer" <<<"$listing" || fail "pelkorpack --list $exe does not show an $arch installer"
  grep -qxF "caption: $caption" <<<"$listing" || fail "pelkorpack --list $exe does not show the sample's caption"
  user --verify "$exe" >&2 || fail "pelkorpack --verify $exe failed"
done

# ---------------------------------------------------------------- Windows x86, statically
step "$x86.zip, statically"
mkdir "$work/x86"
unzip -q "$work/a/$x86.zip" -d "$work/x86"
exe86=$work/x86/$x86/pelkorpack.exe
grep -q 'file format pei-i386' <<<"$(i686-w64-mingw32-objdump -f "$exe86")" || fail "$x86.zip's pelkorpack.exe is not a 32-bit program"
headers=$(i686-w64-mingw32-objdump -p "$exe86")
grep -qE '^Subsystem\s+0*3\s' <<<"$headers" || fail "$x86.zip's pelkorpack.exe is not a console program"
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$imports" = "kernel32.dll msvcrt.dll shell32.dll " ] ||
  fail "$x86.zip's pelkorpack.exe imports $imports(expected kernel32.dll msvcrt.dll shell32.dll)"
strings -a "$exe86" | grep -xF "$version" >/dev/null || fail "$x86.zip's pelkorpack.exe does not carry the version $version"

mkdir "$work/x64"
unzip -q "$work/a/$x64.zip" -d "$work/x64"
carried() { python3 tests/release/embedded-installers.py "$1"; }
in86=$(carried "$exe86")
in64=$(carried "$work/x64/$x64/pelkorpack.exe")
inlinux=$(carried "$dir/pelkorpack")
printf '%s\n' "$in86" | sed 's/^/[release] x86 packer carries /' >&2
[ "$(cut -d' ' -f1 <<<"$in86" | tr '\n' ' ')" = "i686 x86_64 " ] || fail "$x86.zip's packer does not carry both installers"
[ "$in86" = "$in64" ] || fail "the x86 and x64 packers carry different installers: not the same build"
[ "$in86" = "$inlinux" ] || fail "the x86 and Linux packers carry different installers: not the same build"
# The sizes the Linux packer states for them, to be sure the installers above
# were measured whole.
while read -r arch size _; do
  grep -qF "  $arch: file version $version, $size bytes" <<<"$shown" ||
    fail "the $arch installer found in the packers is $size bytes; the packer says otherwise"
done <<<"$in86"

# ---------------------------------------------------------------- Windows x64, under Wine
step "$x64.zip under Wine"
export E2E_SOURCE_DIR=$root E2E_BUILD_DIR=$root/build/win64
export E2E_DRIVER=${E2E_DRIVER:-$E2E_BUILD_DIR/tests/e2e/driver.exe}
[ -f "$E2E_DRIVER" ] || cmake --build --preset win64 --target e2e_driver
bash tests/release/wine-x64.sh "$work/a/$x64.zip" "$work/wine" || { keep=1; fail "the x64 zip under Wine (left in $work)"; }

step "all release checks passed"
