#!/usr/bin/env python3
"""Lists the installers a pelkorpack file carries, without running it.

  embedded-installers.py PACKER     one line each: ARCH SIZE SHA256

The built-in installers are whole PE files inside the packer (Windows or
Linux), each starting on a 16-byte boundary of its section, and so of the
file. Each is found by its MZ and PE signatures and measured to the end of
its last section's raw data: the installers are stripped and unsigned, so
nothing follows. The packer's own headers, at offset 0, are passed over.
"""
import hashlib
import struct
import sys

MACHINES = {0x014C: "i686", 0x8664: "x86_64"}


def installers(data):
    at = data.find(b"MZ", 1)
    while at != -1:
        if at % 16 == 0 and at + 0x40 <= len(data):
            pe = at + struct.unpack_from("<I", data, at + 0x3C)[0]
            if pe + 24 <= len(data) and data[pe:pe + 4] == b"PE\0\0":
                machine, sections = struct.unpack_from("<HH", data, pe + 4)
                optional_size = struct.unpack_from("<H", data, pe + 20)[0]
                table = pe + 24 + optional_size
                end = 0
                for i in range(sections):
                    raw_size, raw_pointer = struct.unpack_from("<II", data, table + 40 * i + 16)
                    end = max(end, raw_pointer + raw_size)
                if machine in MACHINES and 0 < end and at + end <= len(data):
                    blob = data[at:at + end]
                    yield MACHINES[machine], len(blob), hashlib.sha256(blob).hexdigest()
                    at = data.find(b"MZ", at + end)
                    continue
        at = data.find(b"MZ", at + 1)


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    for arch, size, digest in installers(data):
        print(arch, size, digest)


if __name__ == "__main__":
    main()
