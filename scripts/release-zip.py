#!/usr/bin/env python3
"""Zips a folder the same way every time, for the release archives.

  release-zip.py OUT.zip BASE NAME     zips BASE/NAME, entries named NAME/...

Entries in sorted order of their paths, each dated SOURCE_DATE_EPOCH (UTC), as
files made on Windows (no Unix owner or mode), deflated at level 9. Nothing of
the machine that runs it (times, umask, directory order) reaches the archive.
"""
import os
import sys
import time
import zipfile


def main():
    out, base, name = sys.argv[1:4]
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    # Zip times are two-second DOS times from 1980 on.
    date_time = time.gmtime(max(epoch, 315532800))[:6]
    paths = []
    for folder, dirs, files in os.walk(os.path.join(base, name)):
        paths += [os.path.join(folder, f) for f in files]
    entries = sorted(os.path.relpath(p, base).replace(os.sep, "/") for p in paths)
    tmp = out + ".partial"
    with zipfile.ZipFile(tmp, "w") as z:
        for entry in entries:
            info = zipfile.ZipInfo(entry, date_time)
            info.create_system = 0  # MS-DOS: the attribute byte below, no Unix mode
            info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE, as Windows sets it
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(base, entry), "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
