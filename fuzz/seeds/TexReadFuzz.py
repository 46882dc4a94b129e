#!/usr/bin/env python3
"""Writes the seeds of the TexReadFuzz target: small TEX files of every type,
with one level and with whole mip chains, their levels filled with random
bytes (any bytes make valid blocks), plus one cut short.

TexReadFuzz.py FOLDER
"""
import os
import random
import struct
import sys


def level_bytes(kind, width, height):
    blocks = ((width + 3) // 4) * ((height + 3) // 4)
    return {1: width * height * 4, 2: blocks * 8, 3: blocks * 8, 4: blocks * 16, 5: blocks * 16}[kind]


def tex_file(rng, kind, width, height, levels):
    data = struct.pack("<iiii", width, height, kind, levels)
    for k in range(levels):
        shift = levels - 1 - k
        w, h = max(1, width >> shift), max(1, height >> shift)
        data += bytes(rng.getrandbits(8) for _ in range(level_bytes(kind, w, h)))
    return data


def main():
    out = sys.argv[1]
    rng = random.Random(9)
    n = 0
    for kind in (1, 2, 3, 4, 5):
        for width, height, levels in ((1, 1, 1), (5, 3, 3), (8, 8, 1), (6, 5, 3)):
            with open(os.path.join(out, "seed%03d" % n), "wb") as f:
                f.write(tex_file(rng, kind, width, height, levels))
            n += 1
    with open(os.path.join(out, "seed%03d" % n), "wb") as f:
        f.write(tex_file(rng, 5, 8, 8, 4)[:-5])


if __name__ == "__main__":
    main()
