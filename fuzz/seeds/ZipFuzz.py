#!/usr/bin/env python3
"""Writes the seeds of the ZipFuzz target: small archives in the shapes the
reader must handle, each behind the target's two control bytes (byte 0:
bit 0 open after a prefix of byte 1's length, bit 1 explicit empty-password
keys, bit 2 a base folder).

ZipFuzz.py FOLDER
"""
import io
import os
import struct
import sys
import warnings
import zipfile
import zlib

TIME, DATE = (13 << 11) | (45 << 5) | 15, (41 << 9) | (6 << 5) | 15
TEXT = b"local v = Vector3(1, 2.5) + m_item; // step\n" * 6


def zipfile_archive(compression, names=("a.txt", "dir/", "dir/b.script"), comment=b""):
    out = io.BytesIO()
    with warnings.catch_warnings(), zipfile.ZipFile(out, "w", compression=compression) as zf:
        warnings.simplefilter("ignore")                 # duplicate names are wanted
        for name in names:
            info = zipfile.ZipInfo(name, (2021, 6, 15, 13, 45, 30))
            info.compress_type = compression
            zf.writestr(info, b"" if name.endswith("/") else TEXT)
        zf.comment = comment
    return out.getvalue()


CRC_TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    CRC_TABLE.append(c)


def encrypt_empty_password(data):
    """Traditional PKWARE encryption with the empty password's keys."""
    k = [0x12345678, 0x23456789, 0x34567890]
    out = bytearray()
    for p in data:
        t = (k[2] | 2) & 0xFFFF
        out.append(p ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        k[0] = (k[0] >> 8) ^ CRC_TABLE[(k[0] ^ p) & 0xFF]
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = (k[2] >> 8) ^ CRC_TABLE[(k[2] ^ (k[1] >> 24)) & 0xFF]
    return bytes(out)


def raw_archive(method, encrypted, zip64):
    """One entry laid out record by record: encrypted, or with zip64 records."""
    name = b"entry.script"
    crc = zlib.crc32(TEXT)
    if method == 8:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        body = c.compress(TEXT) + c.flush()
    else:
        body = TEXT
    flags = 0
    if encrypted:
        flags = 1
        body = encrypt_empty_password(b"0123456789A" + bytes([crc >> 24]) + body)
    csize, usize = len(body), len(TEXT)
    if zip64:
        local_extra = struct.pack("<HHQQ", 1, 16, usize, csize)
        central_extra = struct.pack("<HHQQQI", 1, 28, usize, csize, 0, 0)
        sizes, offset = (0xFFFFFFFF, 0xFFFFFFFF), 0xFFFFFFFF
    else:
        local_extra = central_extra = b""
        sizes, offset = (csize, usize), 0
    out = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, flags, method, TIME, DATE, crc, sizes[0], sizes[1], len(name),
                      len(local_extra)) + name + local_extra + body
    start = len(out)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, flags, method, TIME, DATE, crc, sizes[0], sizes[1],
                          len(name), len(central_extra), 0, 0, 0, 0, offset) + name + central_extra
    out += central
    if zip64:
        record = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1, 1, len(central), start)
        out += struct.pack("<IIQI", 0x07064B50, 0, record, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), start, 0)
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    prefix = b"\xAA" * 16
    seeds = {
        "stored": b"\0\0" + zipfile_archive(zipfile.ZIP_STORED),
        "deflated": b"\0\0" + zipfile_archive(zipfile.ZIP_DEFLATED),
        "comment": b"\0\0" + zipfile_archive(zipfile.ZIP_DEFLATED, comment=b"c" * 40),
        "base-folder": b"\4\0" + zipfile_archive(zipfile.ZIP_DEFLATED),
        "prefixed": b"\1" + bytes([len(prefix)]) + prefix + zipfile_archive(zipfile.ZIP_STORED),
        "duplicates": b"\0\0" + zipfile_archive(zipfile.ZIP_STORED, names=("a.txt", "b.txt", "a.txt")),
        "zip64-stored": b"\0\0" + raw_archive(0, False, True),
        "zip64-deflated": b"\0\0" + raw_archive(8, False, True),
        "encrypted-stored": b"\2\0" + raw_archive(0, True, False),
        "encrypted-deflated": b"\0\0" + raw_archive(8, True, False),
        "empty": b"\0\0" + zipfile_archive(zipfile.ZIP_STORED, names=()),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, "zip-" + name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
