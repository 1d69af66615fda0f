#!/bin/bash
# pelkorpack --list and --verify on real installers, i686 and x86_64, as
# authors ship them: packed, then signed with osslsigncode under a throwaway
# certificate made here. The signature changes the file and its PE checksum;
# both commands must read it as before, and --verify must still name a
# payload damaged after signing.
#
# usage: signed_check.sh PELKORPACK SAMPLE_DIR WORK_DIR
set -euo pipefail
export LC_ALL=C
pack=$1 sample=$2 work=$3
for tool in openssl osslsigncode; do
  command -v "$tool" > /dev/null || { echo "$tool not found: skipped"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=pelkorPatch test signer" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2> "$work/openssl.log" || { cat "$work/openssl.log"; exit 1; }

checked=0
for arch in i686 x86_64; do
  if "$pack" --version | grep -q "$arch: not built in"; then
    echo "$arch: not built into this pelkorpack, left out"
    continue
  fi
  exe=$work/$arch.exe signed=$work/$arch-signed.exe
  "$pack" -a "$arch" -o "$exe" "$sample" > /dev/null
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "pelkorPatch test" -h sha256 \
    -in "$exe" -out "$signed" > "$work/sign.log" 2>&1 || { fail "$arch: osslsigncode: $(cat "$work/sign.log")"; continue; }
  osslsigncode verify -CAfile "$work/cert.pem" "$signed" > "$work/verify-signature.log" 2>&1 ||
    fail "$arch: the signature does not verify: $(tail -3 "$work/verify-signature.log")"

  "$pack" --list "$exe" | tail -n +2 > "$work/$arch.list"
  "$pack" --list "$signed" > "$work/$arch-signed.list" || fail "$arch: --list refuses the signed installer"
  head -1 "$work/$arch-signed.list" | grep -qx "$signed: $arch installer" || fail "$arch: --list names $(head -1 "$work/$arch-signed.list")"
  tail -n +2 "$work/$arch-signed.list" | cmp -s - "$work/$arch.list" || fail "$arch: signing changed what --list shows"
  grep -q '^payload checksums: recorded, with how each payload is stored$' "$work/$arch.list" || fail "$arch: no checksums recorded"

  if ! "$pack" --verify "$signed" > "$work/verify.out" 2> "$work/verify.err"; then
    fail "$arch: --verify refuses the intact signed installer: $(cat "$work/verify.err")"
  fi
  grep -q ': intact: 1 payload matches' "$work/verify.out" || fail "$arch: --verify said $(cat "$work/verify.out")"

  # A byte of the payload flipped after signing: the payload and the PE
  # checksum are named, exit status 1.
  damaged=$work/$arch-damaged.exe
  cp "$signed" "$damaged"
  at=$(grep -obUaF 'pelkorPatch sample payload' "$damaged" | cut -d: -f1)
  [ "$(wc -w <<< "$at")" = 1 ] || { fail "$arch: the sample payload is not found once in the file"; continue; }
  printf 'Q' | dd of="$damaged" bs=1 seek="$at" conv=notrunc 2> /dev/null
  status=0
  "$pack" --verify "$damaged" > /dev/null 2> "$work/damaged.err" || status=$?
  [ "$status" = 1 ] || fail "$arch: --verify of a damaged payload exits $status"
  grep -q "^$damaged: error: payload 0 (RESOURCE_FILE0, \"update.dat\") is damaged: CRC-32 " "$work/damaged.err" ||
    fail "$arch: --verify does not name the damaged payload: $(cat "$work/damaged.err")"
  grep -q "^$damaged: error: the PE checksum is " "$work/damaged.err" || fail "$arch: the PE checksum is not named"
  checked=$((checked + 1))
done

[ "$checked" -gt 0 ] || { echo "no installer built in: skipped"; exit 77; }
echo "$checked signed installers listed and verified, $failures failures"
[ "$failures" -eq 0 ]
