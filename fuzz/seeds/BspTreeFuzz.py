#!/usr/bin/env python3
"""Writes the seeds of the BspTreeFuzz target: stored BSP trees of an editor
map file, each behind the target's version byte (0x10005, 0x10006, 0x1000C,
0x1000D, 0x1000E by its value modulo 5).

BspTreeFuzz.py FOLDER
"""
import os
import struct
import sys

VERSIONS = [0x10005, 0x10006, 0x1000C, 0x1000D, 0x1000E]


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v):
    return struct.pack("<i", v)


def floats(*values):
    return struct.pack("<%df" % len(values), *values)


def bits(words):
    return u32(32 * len(words)) + u32(4 * len(words)) + b"".join(u32(w) for w in words)


def ints(values):
    return u32(len(values)) + b"".join(i32(v) for v in values)


def node(plane, leaf, front, back, parent):
    return floats(*plane) + i32(leaf) + i32(front) + i32(back) + i32(parent)


def leaf(i):
    verts = [(0.0, float(i), 0.0), (1.0, float(i), 0.0), (1.0, float(i), 1.0)]
    planes = [(1.0, 0.0, 0.0, float(-i)), (0.0, 0.0, -1.0, 0.5)]
    return (ints([0]) + bits([1 << i]) + ints([i, 5]) + i32(1 + i) + i32(i) + floats(-1, -1, i, 1, 1, i + 1) +
            u32(len(verts)) + b"".join(floats(*v) for v in verts) +
            u32(len(planes)) + b"".join(floats(*p) for p in planes) + ints([i]) + bits([3]))


def portal(version, leaf_a, leaf_b, points, user1, user2, zone_portal):
    wide = version >= 0x1000D
    winding = (u32(len(points)) + b"".join(floats(*p) for p in points) + floats(0.0, 0.0, 1.0, -0.5) + i32(leaf_b) +
               u32(user1) + (u32(user2) if wide else b""))
    return i32(leaf_a) + i32(leaf_b) + winding + floats(0, 0, 0.5, 1, 1, 0.5) + i32(zone_portal)


def tree(version, populated=True):
    out = b""
    if populated:
        nodes = [node((0.0, 0.0, 1.0, -0.5), -1, 1, 2, -1), node((0.0,) * 4, 0, -1, -1, 0),
                 node((0.0,) * 4, 1, -1, -1, 0)]
        out += u32(len(nodes)) + b"".join(nodes)
        out += u32(2) + leaf(0) + leaf(1)
        square = [(0.0, 0.0, 0.5), (0.0, 1.0, 0.5), (1.0, 1.0, 0.5)]
        out += u32(2) + portal(version, 0, 1, square, 0xABCD0123, 0x1234, -1) + \
            portal(version, -1, -1, square, 0x1000, 0, 0)
        out += u32(2) + b"".join(i32(0) + i32(k) + i32(1 - k) + bits([1 << (1 - k)]) + bytes([k]) for k in range(2))
    else:
        out += u32(0) * 4
    if version > 0x10005:
        damping = b"\x09" if version >= 0x1000E else b""
        out += u32(1) + i32(1) + i32(0) + i32(1) + b"\x01" + damping
        out += u32(2) + bits([1]) + ints([0]) + bits([2]) + ints([])
    out += floats(-1, -1, 0, 1, 1, 2) + u32(6)
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for index, version in enumerate(VERSIONS):
        for populated in (True, False):
            name = "tree_%x_%s" % (version, "full" if populated else "reset")
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bytes([index]) + tree(version, populated))
    with open(os.path.join(folder, "hostile_node_count"), "wb") as f:
        f.write(bytes([4]) + u32(0x7FFFFFFF) + tree(0x1000E)[4:])


if __name__ == "__main__":
    main()
