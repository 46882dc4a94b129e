#!/usr/bin/env python3
"""Writes the seeds of the NavMeshRecordFuzz target: stored navigation-mesh
records, whole and cut short, with hostile counts and bad indices.

NavMeshRecordFuzz.py FOLDER
"""
import os
import struct
import sys


def i32(*values):
    return struct.pack("<%di" % len(values), *values)


def floats(*values):
    return struct.pack("<%df" % len(values), *values)


def region(points, area):
    out = i32(len(points))
    for x, y, z, flags in points:
        out += floats(x, y, z) + i32(flags)
    return out + i32(area, 0, -1, -1)


def record(vertices, triangles, regions, tile=64):
    out = floats(0, 0, 0, 40, 40, 0) + i32(tile, len(vertices))
    for v in vertices:
        out += floats(*v)
    out += i32(len(triangles))
    for t in triangles:
        out += i32(*t)
    out += i32(len(regions))
    for r in regions:
        out += r
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    square = [(0.25, 0.25, 0), (0.25, 9.75, 0), (9.75, 9.75, 0), (9.75, 0.25, 0)]
    floor = record(square, [(2, 3, 0, -1, -1, 1, 0, 0), (0, 1, 2, -1, 0, -1, 0, 0)],
                   [region([p + (0,) for p in square], -1)])
    seeds = {
        "empty": floats(0, 0, 0, -1, -1, -1) + i32(0, 0, 0, 0),
        "floor": floor,
        "floor_cut": floor[:100],
        "two_regions": record(square, [(0, 1, 2, -1, -1, -1, 0, 1)],
                              [region([], 3), region([p + (1,) for p in square], 0)]),
        "huge_vertices": floats(0, 0, 0, 1, 1, 1) + i32(64, 0x7FFFFFFF) + b"\x11" * 20,
        "huge_triangles": floats(0, 0, 0, 1, 1, 1) + i32(64, 0, 0x08000000) + b"\x11" * 20,
        "huge_points": floats(0, 0, 0, 1, 1, 1) + i32(64, 0, 0, 1, 0x7FFFFFFF) + b"\x11" * 20,
        "bad_vertex": record(square, [(4, 1, 2, -1, -1, -1, 0, 0)], [region([], -1)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
