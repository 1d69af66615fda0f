#!/usr/bin/env bash
# Builds the pe target's seeds with MinGW-w64: small programs of both
# architectures, with and without resources, with the resource section last,
# followed by base relocations, or followed by a COFF symbol table, and one
# carrying a (fake) signature. Each stays far below 20 KB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/pe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

cat >hello.c <<'C'
#include <stdio.h>
int main(void) { puts("hello"); return 0; }
C
cat >tiny.c <<'C'
#include <windows.h>
void start(void) { ExitProcess(0); }
C
cat >res.rc <<'RC'
1 RCDATA { "abc" }
HELLO RCDATA { 1, 2, 3 }
TEXT RESOURCE_SCRIPT { "*PatchType\r\n\t1\r\n" }
BIN RESOURCE_FILE7 { "old payload" }
STRINGTABLE { 1, "one" }
RC

for arch in i686 x86_64; do
  cc=$arch-w64-mingw32-gcc
  entry=start
  [ $arch = i686 ] && entry=_start
  $arch-w64-mingw32-windres res.rc -O coff -o res-$arch.o
  tiny=(-Os -nostdlib -Wl,-e,$entry tiny.c -lkernel32)
  $cc -s -Os hello.c -o hello-$arch.exe                                   # no resources
  $cc -s "${tiny[@]}" res-$arch.o -o tiny-rsrc-$arch.exe                  # resources, maybe relocations after
  $cc -s "${tiny[@]}" res-$arch.o -Wl,--dynamicbase -Wl,--enable-reloc-section -o tiny-rsrc-reloc-$arch.exe
  $cc "${tiny[@]}" res-$arch.o -o tiny-rsrc-symbols-$arch.exe             # a symbol table after the sections
done
# Without the extension: the repository ignores *.exe.
for f in *.exe; do cp "$f" "$out/${f%.exe}"; done

# A signature directory pointing at bytes appended to the file.
python3 - "$out/tiny-rsrc-x86_64" "$out/tiny-signed-x86_64" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
opt = pe + 24
directories = opt + (112 if struct.unpack_from("<H", data, opt)[0] == 0x20B else 96)
blob = struct.pack("<IHH", 24, 0x200, 2) + b"signature\0\0\0\0\0\0\0"
struct.pack_into("<II", data, directories + 4 * 8, len(data), len(blob))
open(sys.argv[2], "wb").write(data + blob)
PY
ls -l "$out"
