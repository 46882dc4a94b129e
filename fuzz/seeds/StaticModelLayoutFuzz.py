#!/usr/bin/env python3
"""Writes the seeds of the StaticModelLayoutFuzz target: a triangle-count
byte, two lightmap-size bytes, then a layout blob (u32 T, T chart indexes,
u32 C, C chart records) as a model's lightmap layout writes it: without
charts, with one planar chart of single samples, and with one of 49 samples.

StaticModelLayoutFuzz.py FOLDER
"""
import os
import struct
import sys


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v):
    return struct.pack("<i", v)


def floats(*values):
    return struct.pack("<%df" % len(values), *values)


def chart(triangles, width, height, x, y, samples):
    texels = width * height
    runs = []
    for t in range(texels):
        runs.append((triangles[t % len(triangles)], samples))
    words = (texels + 31) // 32
    record = u32(7) + u32(0) + u32(9) + u32(0)                # generator state
    record += u32(len(triangles)) + b"".join(i32(t) for t in triangles)
    record += u32(len(runs)) + b"".join(i32(t) for t, _ in runs)
    record += u32(len(runs)) + bytes(n for _, n in runs)
    record += u32(texels) + u32(4 * words) + b"".join(u32(0xFFFFFFFF) for _ in range(words))
    record += b"".join(i32(v) for v in (2, width, height, 0, x, y, -1, 0))  # key: +z
    record += floats(0.25, 0.25) + i32(samples)
    record += floats(0, 0, 0, 1, 1, 1) + floats(0, 0, 4, 4)
    record += floats(0.25, 0, 0, 0, 0.25, 0, 0, 0, 1)
    return record + b"\x01"


def seed(triangles, width, height, triangle_charts, charts):
    body = u32(len(triangle_charts)) + b"".join(i32(c) for c in triangle_charts)
    body += u32(len(charts)) + b"".join(charts)
    return bytes([triangles, width, height]) + body


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "no_charts": seed(2, 0, 0, [-1, -1], []),
        "single_samples": seed(2, 8, 8, [0, 0], [chart([0, 1], 4, 3, 1, 2, 1)]),
        "supersampled": seed(3, 16, 16, [0, -1, 0], [chart([0, 2], 2, 2, 0, 0, 49)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
