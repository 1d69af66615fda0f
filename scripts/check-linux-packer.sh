#!/usr/bin/env bash
# Fails when the Linux packer would not start on a stock Ubuntu 22.04 or
# Debian 12: a shared library beyond the C library's own (libstdc++ and
# libgcc_s are linked in, and are not on every machine in the version built
# against), or a glibc symbol newer than Ubuntu 22.04's glibc 2.35, the older
# of the two.
# Usage: scripts/check-linux-packer.sh <pelkorpack>
set -euo pipefail
exe=$1
oldest_glibc=2.35
fail=0
bad() { echo "check-linux-packer: $*" >&2; fail=1; }

allowed='^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2)$'
needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
while read -r lib; do
  [ -z "$lib" ] || grep -Eq "$allowed" <<<"$lib" || bad "needs $lib, which a stock system may lack"
done <<<"$needed"

# Every versioned glibc symbol it imports, newest last.
versions=$(objdump -T "$exe" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV)
newest=$(tail -n1 <<<"$versions")
[ -n "$newest" ] || [ -z "$needed" ] || bad "no versioned glibc symbol found: objdump -T read nothing"
if [ -n "$newest" ] && [ "$(printf '%s\n%s\n' "$newest" "$oldest_glibc" | sort -V | tail -n1)" != "$oldest_glibc" ]; then
  bad "needs GLIBC_$newest, newer than Ubuntu 22.04's $oldest_glibc: $(objdump -T "$exe" | grep "GLIBC_$newest" | awk '{print $NF}' | tr '\n' ' ')"
fi

if [ $fail -eq 0 ] && [ -z "$needed" ]; then
  echo "check-linux-packer: $exe: linked statically, needs no shared library"
elif [ $fail -eq 0 ]; then
  echo "check-linux-packer: $exe: needs $(echo $needed), glibc symbols up to GLIBC_$newest (<= $oldest_glibc)"
fi
exit $fail
