#!/usr/bin/env python3
"""Writes the seed corpora of the text, registry, bitmap, payload record,
decoder and diff targets: the sample script, the cases of the unit tests, small
pictures of every format the bitmap loader knows plus broken ones, payload
records of both versions, zstd frames and deltas, and diffs (whole and damaged). Run again after changing it;
files found by fuzzing live beside these under names of their own."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
HYO = b"\x95\x5c"  # code page 932 character whose second byte is "\"


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def scripts():
    with open(os.path.join(REPO, "resources", "sample", "script.txt"), "rb") as f:
        write("script", "sample", f.read())
    cases = [
        b"a\r\nb", b"a\rb\nc", b"a\n\rb", b"a\r\n\r\n", b"\n\n", b"a\r\r\nb", b"a\r\nb\0c\r\nd",
        b"*CAPTION\r\n\tx", b"*Caption \r\n\tx", b"\t*Caption\r\n\tx", b"*Caption",
        b"*Caption\r\n*GameTitle\r\n\tg", b"*A\r\n\t1\r\n*A\r\n\t2", b"*B\r\n*A\r\n*A\r\n\t2",
        b"*A\r\n\x01\t x \x1f", b"*A\r\n\t\x81\x40x\x81\x40", b"*A\r\n&SPACE;abc&SPACE;",
        b"*A\r\n&AMPERSAND;TAB;&AMPERSAND;AMPERSAND;&tab;&TAB&ASTERISK;&PERCENT;",
        b"%OutFiles\r\n\ta\r\n\r\n\tb\r\n%%\r\n\tc", b"%Out\r\n%%", b"%Out\r\n\ta\r\n*Key\r\n\tv",
        b"%Out\r\n\ta\r\n%% \r\n\tb\r\n%%", b"%Out\r\n&PERCENT;&PERCENT;\r\nb\r\n%%", b"%%\r\n%Out\r\n%%",
        b"*caption\r\n\t\x83\x54\x83\x93\x83\x76\x83\x8b\r\n*LinkPath\r\n\ta" + HYO + b"\\b.lnk",
    ]
    for i, c in enumerate(cases):
        write("script", "case%02d" % i, c)


def splits():
    # First byte: 0-3 delimiters taken from the input, 4 the registry's "\".
    cases = [
        b"\x04", b"\x04a\\\\b", b"\x04\\a\\", b'\x04x"y\\z"w', b'\x04""', b'\x04a"b\\c', b"\x04" + HYO + b"\\x",
        b"\x04\\\\\\", b'\x00a\\b"c"d', b"\x02;,a,b;c", b"\x01\x95a\x95x" + HYO + b"b", b"\x04\x81\x81\\b",
        b"\x04\x81\x81\x81\\b", b'\x04\x95"a\\b"', b'\x04"\x95"\\x', b'\x04a\\"b\\c', b"\x04 \\ ",
        b"\x03\x00\\/a\x00b/c\\d",
    ]
    for i, c in enumerate(cases):
        write("split", "case%02d" % i, c)


def registry_paths():
    folders = b"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
    cases = [
        folders + b"Shell Folders\\Programs", folders + b"User Shell Folders\\Programs",
        b"hkey_current_user\\software\\microsoft\\windows\\currentversion\\explorer\\shell folders\\cut",
        b"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\Common Programs",
        folders + b"Shell Folders\\Number", folders + b"Shell Folders\\List", folders + b"Shell Folders\\Bytes",
        folders + b"Shell Folders\\With blanks", b"HKEY_CURRENT_USER\\Software\\\x94\x4e" + HYO + b"\\Name",
        b"\\\\HKEY_CURRENT_USER\\\\Software\\Microsoft\\\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\Programs\\",
        b'HKEY_CURRENT_USER\\"Software\\Microsoft"\\Windows\\CurrentVersion\\Explorer\\"Shell Folders"\\Programs',
        b"HKEY_CURRENT_USER\\Programs", b"HKEY_CURRENT_USER", b"", b"\\\\\\", b"HKCU\\Software\\Probe\\Root",
        b"HKEY_PERFORMANCE_DATA\\Probe\\Root", b" HKEY_CURRENT_USER\\Probe\\Deeper\\Root",
        b"HKEY_CURRENT_USER\\Software\\Locked\\Name", b"HKEY_CLASSES_ROOT\\Probe\\Deeper\\Root",
        b"HKEY_USERS\\Probe\\Deeper\\Root", b"HKEY_CURRENT_CONFIG\\Probe\\Deeper\\Root", b"HKEY_DYN_DATA\\Probe\\Deeper\\Root",
    ]
    for i, c in enumerate(cases):
        write("registry", "case%02d" % i, c)


def bmp(width, height, bits, header=40, compression=0, colors=None, masks=b"", offset=None, planes=1,
        pixels=None, cut=0, magic=b"BM"):
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height & 0xFFFF, planes, bits)
        entry = 3
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, planes, bits, compression, 0, 2835, 2835,
                           len(colors or []) if colors is not None else 0, 0)
        info += masks[: max(0, header - 40)] + b"\0" * max(0, header - 40 - len(masks))
        entry = 4
    after = masks if header == 40 and compression == 3 else b""
    table = b""
    if bits <= 8:
        palette = colors if colors is not None else [(i * 37 % 256, i * 91 % 256, i * 13 % 256) for i in range(1 << bits)]
        table = b"".join(bytes(c) + (b"\0" if entry == 4 else b"") for c in palette)
    stride = (width * bits + 31) // 32 * 4
    rows = abs(height)
    if pixels is None:
        pixels = bytes((i * 7 + 3) % 256 for i in range(stride * rows))
    start = 14 + len(info) + len(after) + len(table)
    if offset is None:
        offset = start
    body = info + after + table + pixels
    data = magic + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body
    return data[: len(data) - cut] if cut else data


def bitmaps():
    rgb_masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    argb_masks = struct.pack("<III", 0x00FF0000, 0x0000FF00, 0x000000FF)
    good = {
        "rgb24_3x2": bmp(3, 2, 24),
        "rgb24_topdown": bmp(3, -2, 24),
        "rgb32_2x2": bmp(2, 2, 32),
        "pal8_5x3": bmp(5, 3, 8),
        "pal8_used2": bmp(4, 1, 8, colors=[(0, 0, 0), (255, 255, 255)]),
        "pal4_7x2": bmp(7, 2, 4),
        "pal1_9x3": bmp(9, 3, 1),
        "bitfields16": bmp(3, 2, 16, compression=3, masks=rgb_masks),
        "bitfields32_v3": bmp(2, 2, 32, header=56, compression=3, masks=argb_masks + b"\0\0\0\xff"),
        "v4_24": bmp(2, 2, 24, header=108),
        "v5_bitfields32": bmp(2, 2, 32, header=124, compression=3, masks=argb_masks),
        "core_pal8": bmp(3, 2, 8, header=12),
        "core_rgb24": bmp(2, 2, 24, header=12),
        "offset_zero": bmp(2, 1, 24, offset=0),
        "rgb16": bmp(4, 4, 16),
    }
    bad = {
        "bad_truncated_pixels": bmp(3, 2, 24, cut=3),
        "bad_truncated_header": bmp(3, 2, 24)[:20],
        "bad_magic": bmp(2, 2, 24, magic=b"BA"),
        "bad_header_size": bmp(2, 2, 24, header=64),
        "bad_rle8": bmp(2, 2, 8, compression=1),
        "bad_planes": bmp(2, 2, 24, planes=2),
        "bad_width_zero": bmp(0, 2, 24),
        "bad_too_large": bmp(40000, 1, 1, pixels=b""),
        "bad_bits_2": bmp(2, 2, 2, colors=[]),
        "bad_offset_past_end": bmp(2, 2, 24, offset=4096),
        "bad_offset_in_header": bmp(2, 2, 24, offset=20),
        "bad_bitfields24": bmp(2, 2, 24, compression=3, masks=rgb_masks),
        "bad_only_magic": b"BM",
        "bad_empty": b"",
    }
    for name, data in list(good.items()) + list(bad.items()):
        write("bitmap", name, data)


def packages():
    """Scripts for the packer's checks, in a package folder whose files/ holds
    update.dat, sub/a.bin, サンプル.dat and a folder Data (see validate.cpp)."""
    with open(os.path.join(REPO, "resources", "sample", "script.txt"), "rb") as f:
        sample = f.read()
    write("validate", "sample", sample)
    head = b"*PatchType\r\n\t1\r\n*LinkPath\r\n\tProduct\\Product.lnk\r\n*Caption\r\n\tx\r\n*GameTitle\r\n\ty\r\n"
    kana = "サンプル.dat"
    cases = {
        "utf8": sample.decode("cp932").encode("utf-8"),
        "utf8_bom": b"\xef\xbb\xbf" + sample.decode("cp932").encode("utf-8"),
        "utf8_unencodable": head.replace(b"\ty\r\n", "\t\u301c\u00a9\r\n".encode("utf-8")),
        "utf16": "*PatchType\r\n".encode("utf-16"),
        "invalid": head + b"\x80\xff\r\n",
        "nul": head + b"%OutFiles\r\n\tupdate.dat\0\r\n%%\r\n",
        "no_linkpath": b"*PatchType\r\n\t1\r\n%OutFiles\r\n\tupdate.dat\r\n%%\r\n",
        "empty_linkpath": b"*LinkPath\r\n\t\r\n%OutFiles\r\n%%\r\n",
        "no_outfiles": head,
        "type2_no_outfiles": head.replace(b"\t1\r\n", b"\t2\r\n", 1),
        "entries": head + b"%OutFiles\r\n\tupdate.dat\r\n\r\n\tsub\\a.bin\r\n\tsub/a.bin\r\n\t"
                   + kana.encode("cp932") + b"\r\n%%\r\n",
        "entries_missing": head + b"%OutFiles\r\n\tSUB/A.BIN\r\n\t&SPACE;update.dat\r\n\t\x81\x40update.dat\r\n%%\r\n",
        "unsafe": head + b"%OutFiles\r\n\t..\\x\r\n\tC:\\x\r\n\t\\abs\r\n\tCON.txt\r\n\ta|b\r\n\tdir\\\r\n"
                  b"\tend.\r\n\tData\r\n\tmissing.bin\r\n%%\r\n",
        "half_character": head + b"%OutFiles\r\n\tupdate.dat\x95\r\n%%\r\n",
        "no_terminator": head + b"%OutFiles\r\n\tupdate.dat\r\n*Version\r\n1.0",
        "lone_cr_lf": head.replace(b"\r\n", b"\r") + b"%OutFiles\n\tupdate.dat\n%%",
    }
    for name, data in cases.items():
        write("validate", name, data)


def sums_record(slots, version=1, count=None):
    """slots: (size, crc) of each payload, None for an empty entry."""
    body = b"PSUM" + struct.pack("<II", version, len(slots) if count is None else count)
    for slot in slots:
        body += struct.pack("<III", 0, 0, 0) if slot is None else struct.pack("<III", 1, *slot)
    return body + struct.pack("<I", zlib.crc32(body))


def payload_sums():
    cases = {
        "none": sums_record([]),
        "one": sums_record([(52, 0x89ABCDEF)]),
        "gaps": sums_record([None, (1, 2), None, None, (0, 0), (0xFFFFFFFF, 0xFFFFFFFF)]),
        "version2": sums_record([(1, 1)], version=2),
        "count_too_large": sums_record([(1, 1)], count=2),
        "cut": sums_record([(1, 1), (2, 2)])[:-5],
    }
    for name, data in cases.items():
        write("sums", name, data)


def storage_record(slots, version=2, count=None, seal=True):
    """slots: (method, stored, final, crc, digest byte, old size, old digest byte), None for an empty entry."""
    body = b"PSUM" + struct.pack("<II", version, len(slots) if count is None else count)
    for slot in slots:
        if slot is None:
            body += bytes(84)
            continue
        method, stored, final, crc, digest, old_size, old_digest = slot
        body += struct.pack("<IIII", method, stored, final, crc) + bytes([digest]) * 32
        body += struct.pack("<I", old_size) + bytes([old_digest]) * 32
    return body + struct.pack("<I", zlib.crc32(body) if seal else 0)


def payload_storage():
    raw, frame, delta = (1, 52, 52, 0x89ABCDEF, 7, 0, 0), (2, 20, 5000, 1, 8, 0, 0), (3, 40, 6000, 2, 9, 5500, 10)
    cases = {
        "none": storage_record([]),
        "every_method": storage_record([raw, None, frame, delta]),
        "version1": sums_record([(52, 0x89ABCDEF), None]),
        "raw_sizes_differ": storage_record([(1, 5, 6, 0, 1, 0, 0)]),
        "frame_with_old": storage_record([(2, 5, 6, 0, 1, 7, 0)]),
        "delta_too_large": storage_record([(3, 5, (256 << 20) + 1, 0, 1, 7, 1)]),
        "method4": storage_record([(4, 5, 5, 0, 1, 0, 0)]),
        "unsealed": storage_record([raw], seal=False),
        "cut": storage_record([raw, delta])[:-5],
    }
    for name, data in cases.items():
        write("storage", name, data)


def zstd(data, *options):
    # The size told, as the packer tells it: the frame header then names it.
    return subprocess.run(["zstd", "-q", "-c", "--stream-size=%d" % len(data), *options], input=data,
                          stdout=subprocess.PIPE, check=True).stdout


def decoder_frames():
    """Mode byte (even: whole-file frame, odd: delta), the final size, for a delta the old file's length and bytes,
    then the stored bytes; made by the zstd command (package zstd)."""
    text = b"".join(b"pelkor patch %d\r\n" % i for i in range(3000))
    old = text[:20000] + b"old middle" + text[20000:]
    with tempfile.TemporaryDirectory() as work:
        old_path = os.path.join(work, "old")
        with open(old_path, "wb") as f:
            f.write(old)
        delta = zstd(text, "-19", "--patch-from=" + old_path)
    frame = zstd(text, "-19")
    # Calls whose targets, once converted, are a few addresses: as the packer stores a program.
    code = b"MZ" + b"".join(b"\x48\x89\xc7\xe8" + struct.pack("<I", (i % 8) * 0x1000) for i in range(2000))
    head = lambda mode, final: bytes([mode]) + struct.pack("<I", final)
    cases = {
        "frame": head(0, len(text)) + frame,
        "frame_no_checksum": head(0, len(text)) + zstd(text, "-3", "--no-check"),
        "frame_empty": head(0, 0) + zstd(b""),
        "frame_wrong_size": head(0, len(text) - 1) + frame,
        "frame_cut": head(0, len(text)) + frame[: len(frame) // 2],
        "frame_two": head(0, len(text)) + frame + zstd(b"x"),
        "frame_machine_code": head(2, len(code)) + zstd(code, "-19"),
        "delta": head(1, len(text)) + struct.pack("<I", len(old)) + old + delta,
        "delta_other_old": head(1, len(text)) + struct.pack("<I", len(text)) + text + delta,
        "delta_cut": head(1, len(text)) + struct.pack("<I", len(old)) + old + delta[:-7],
    }
    for name, data in cases.items():
        write("decoder", name, data)


def leb128(n):
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def diff_chunk(steps, diff, fresh):
    """One chunk of a diff: the steps (add, copy, seek) and the two byte streams, each a frame naming its size."""
    control = b"".join(leb128(a) + leb128(c) + leb128(s * 2 if s >= 0 else -s * 2 - 1) for a, c, s in steps)
    frames = [zstd(x, "--no-check") if x else b"" for x in (control, diff, fresh)]
    return b"".join(struct.pack("<I", len(f)) for f in frames) + b"".join(frames)


def diff_chunks():
    """The final size, the old file's length and bytes, then a diff made by hand."""
    old = b"".join(b"call %08x;" % (i * 40) for i in range(400))
    new = b"".join(b"call %08x;" % (i * 40 + 16) for i in range(400)) + b"tail"
    diff = bytes((n - o) & 0xFF for n, o in zip(new, old))
    head = lambda final, old_bytes: struct.pack("<II", final, len(old_bytes)) + old_bytes
    two = diff_chunk([(2000, 0, 0)], diff[:2000], b"") + diff_chunk([(len(old) - 2000, 4, -len(old))],
                                                                     diff[2000:len(old)], b"tail")
    cases = {
        "one_chunk": head(len(new), old) + diff_chunk([(len(old), 4, 0)], diff[: len(old)], b"tail"),
        "two_chunks": head(len(new), old) + two,
        "fresh_only": head(4, b"") + diff_chunk([(0, 4, 0)], b"", b"tail"),
        "seek_back": head(len(new), old) + diff_chunk([(len(old), 4, -len(old) - 1)], diff[: len(old)], b"tail"),
        "cut": head(len(new), old) + two[:-9],
    }
    for name, data in cases.items():
        write("diff", name, data)


def main():
    scripts()
    payload_sums()
    payload_storage()
    decoder_frames()
    diff_chunks()
    packages()
    splits()
    registry_paths()
    bitmaps()
    return 0


if __name__ == "__main__":
    sys.exit(main())
