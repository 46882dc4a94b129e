#!/usr/bin/env python3
"""Writes the seeds of the NavMeshQueryFuzz target: small stored navigation
meshes (grids of squares, with holes, a winding corridor, hills, an area, blocked triangles, bad
agent sizes, huge or coinciding corners, neighbours that do not answer or
that are the triangle itself), each followed by queries of every kind.

NavMeshQueryFuzz.py FOLDER
"""
import math
import os
import struct
import sys

NEAREST_FAST, NEAREST, ROUTE, RANDOM, RAYCAST, REFINE, FUNNEL, AREA, FRAME = range(9)


def i32(*values):
    return struct.pack("<%di" % len(values), *values)


def floats(*values):
    return struct.pack("<%df" % len(values), *values)


def grid(width, height, holes=(), z=lambda x, y: 0.0):
    """Squares of unit size, two clockwise triangles each, neighbours linked."""
    vertices, index, triangles = [], {}, []

    def vertex(x, y):
        key = (x, y)
        if key not in index:
            index[key] = len(vertices)
            vertices.append((float(x), float(y), z(x, y)))
        return index[key]

    for y in range(height):
        for x in range(width):
            if (x, y) in holes:
                continue
            v00, v10, v11, v01 = vertex(x, y), vertex(x + 1, y), vertex(x + 1, y + 1), vertex(x, y + 1)
            triangles.append([v00, v01, v11])
            triangles.append([v00, v11, v10])
    return vertices, triangles


def neighbours(triangles):
    edges = {}
    for t, corners in enumerate(triangles):
        for k in range(3):
            edges[(corners[k], corners[(k + 1) % 3])] = t
    return [[edges.get((corners[(k + 1) % 3], corners[k]), -1) for k in range(3)] for corners in triangles]


def mesh(vertices, triangles, radius=0.5, height=2.0, runs=(), blocked=(), links=None):
    links = links or neighbours(triangles)
    out = floats(radius, height, 0, 0, 0, 16, 16, 4) + i32(8, len(vertices))
    for v in vertices:
        out += floats(*v)
    out += i32(len(triangles))
    for t, (corners, near) in enumerate(zip(triangles, links)):
        out += i32(*corners, *near, 1 if t in blocked else 0, 0)
    out += i32(1) + i32(-1, 0, 0, 0)
    out += i32(len(runs))
    for first, count in runs:
        out += i32(first, count) + floats(1.0) + i32(0)
    return out + i32(*[0] * 8)


def near(vertex, dx=8, dy=8, dz=64):
    """A point near a vertex: offsets in 64ths of a unit."""
    return bytes([vertex * 2 + 1]) + struct.pack("<3b", dx, dy, dz)


def raw(x, y, z):
    return b"\x00" + floats(x, y, z)


def queries():
    return (bytes([NEAREST]) + raw(3.3, 2.2, 1.0) +
            bytes([ROUTE]) + raw(0.5, 0.5, 1.0) + raw(0.5, 19.5, 1.0) + b"\x00\x00" +
            bytes([ROUTE]) + near(0) + near(20) + b"\x00\x00" +
            bytes([ROUTE]) + near(1) + near(22) + b"\x01\x05" +
            bytes([FRAME]) + bytes([ROUTE]) + near(0) + near(20) + b"\x00\x00" +
            bytes([RANDOM]) + near(5) + floats(3.0) + b"\x01" +
            bytes([RANDOM]) + near(5) + floats(1.0) + b"\x00" +
            bytes([RAYCAST]) + b"\x01" + near(0) + near(18) + floats(1.0) + b"\x00" +
            bytes([REFINE, 4]) + near(0) + b"\x01" + near(6) + b"\x03" + near(12) + b"\x05" + near(20) + b"\x07" +
            bytes([FUNNEL, 3]) + near(0) + near(0) + b"\x01\x01" + near(4) + near(5) + b"\x02\x02" +
            near(20) + near(20) + b"\x03\x03" +
            bytes([AREA, 1, 0]) + bytes([ROUTE]) + near(0) + near(20) + b"\x00\x00" + bytes([FRAME]) +
            bytes([AREA, 1, 1]) + bytes([NEAREST_FAST]) + near(0))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    square = grid(4, 4)
    holed = grid(5, 5, holes={(2, 1), (2, 2), (2, 3)})
    hills = grid(4, 4, z=lambda x, y: math.sin(x) + y * 0.5)
    # Walls across alternate rows, open at alternate ends: one long winding corridor.
    maze = grid(20, 20, holes={(x, y) for y in range(1, 20, 2) for x in range(20)
                               if x != (19 if y % 4 == 1 else 0)})
    seeds = {
        "square": mesh(*square),
        "square_area": mesh(*square, runs=[(8, 8)]),
        "holed": mesh(*holed),
        "hills": mesh(*hills),
        "maze": mesh(*maze),
        "blocked": mesh(*square, blocked={4, 5, 6, 7}),
        "one_triangle": mesh([(0, 0, 0), (0, 1, 0), (1, 0, 0)], [[0, 1, 2]]),
        "nan_radius": mesh(*square, radius=float("nan")),
        "tiny_radius": mesh(*square, radius=1e-30, height=1e-30),
        "empty": mesh([], []),
        "huge": mesh([(x * 1e37, y * 1e37, z) for x, y, z in square[0]], square[1]),
        "one_point": mesh([(1, 1, 0)] * len(square[0]), square[1]),
        "one_sided": mesh(*square, links=[[t + 1 if t + 1 < len(square[1]) else -1, -1, -1]
                                          for t in range(len(square[1]))]),
        "self_neighbours": mesh(*square, links=[[t, t, -1] for t in range(len(square[1]))]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data + queries())


if __name__ == "__main__":
    main()
