#!/usr/bin/env python3
"""Writes the hand-made seeds of the FontReadFuzz target: small font files as
raw words (first byte odd: the target deflates them) and as zlib streams
(first byte even), with glyphs, kerning pairs and pages, an empty font, and a
file whose page index is out of range.

FontReadFuzz.py FOLDER
"""
import os
import struct
import sys
import zlib


def words(*values):
    return struct.pack("<%di" % len(values), *values)


def font(first, last, page_index, pages):
    out = words(0, 12, 16, 16, first, last, max(0, last - first + 1) if first >= 0 else 0)
    if first >= 0:
        for i in range(last - first + 1):
            out += words(6, 0, 2, 1, 0, i, 0, 1, 1, page_index)
    out += words(2, 65 | 66 << 16, -1, 66 | 65 << 16, 1)
    out += words(len(pages))
    for w, h in pages:
        out += words(w, h) + b"\x7f" * (4 * w * h)
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    files = {
        "glyphs": font(65, 70, 0, [(2, 2)]),
        "empty": font(-1, -1, -1, []),
        "bad_page": font(65, 65, 1, [(1, 1)]),
        "no_image": font(32, 34, -1, []),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name + "_raw"), "wb") as f:
            f.write(b"\x01" + data)
        with open(os.path.join(folder, name + "_zlib"), "wb") as f:
            f.write(b"\x00" + zlib.compress(data, 9))


if __name__ == "__main__":
    main(sys.argv[1])
