#!/usr/bin/env python3
"""Writes the seeds of the MapFileFuzz target: small compiled maps ("cmap") of
every version (0x10000 to 0x10003), compressed and not, each behind the
target's mode byte (bit 0 asynchronous lightmaps, bit 1 a second load that
skips them, bit 2 a stream that cannot tell its size).

A map holds three groups of one quad each (the world, with the BSP block
after it: three nodes, two leafs with PVS bytes, a portal, two visportals, a
zone portal and a zone), two 16 x 16 lightmap pages of two layers with four
cells and five cell lights of two lights, two nav meshes, empty object
packages and two material names.

MapFileFuzz.py FOLDER
"""
import os
import random
import struct
import sys
import zlib


def u32(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def i32(*values):
    return b"".join(struct.pack("<i", v) for v in values)


def f32(*values):
    return struct.pack("<%df" % len(values), *values)


def records(items):
    return u32(len(items)) + b"".join(items)


def box(lo, hi):
    return f32(*lo) + f32(*hi)


def kd_tree(first_triangle, split):
    boxes = [box((0, 0, 0), (16, 16, 0)), box((0, 0, 0), (16, 16, 0.5))]
    if split:
        nodes = [f32(8.0) + i32(0, -2, -3)]
        leafs = [i32(0, 1), i32(1, 1)]
    else:
        nodes = [f32(0.0) + i32(0, -2, -2)]
        leafs = [i32(0, 2)]
    return (records(nodes) + records(leafs) + records([i32(first_triangle), i32(first_triangle + 1)]) +
            records([i32(0), i32(1)]) + records(boxes) + box((0, 0, 0), (16, 16, 0.5)))


def empty_package(name):
    body = u32(0)
    return u32(0x1A676B70, 0, 1, 0) + u32(len(name)) + name + struct.pack("<Q", len(body)) + body


def paeth(left, up, up_left):
    p = left + up - up_left
    pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
    if pa <= pb and pa <= pc:
        return left
    return up if pb <= pc else up_left


def filtered_layer(data, width, height):
    out = bytearray()
    prev = bytes(width * 4)
    for y in range(height):
        row = data[y * width * 4:(y + 1) * width * 4]
        for i, byte in enumerate(row):
            left = row[i - 4] if i >= 4 else 0
            up_left = prev[i - 4] if i >= 4 else 0
            predicted = paeth(left, prev[i], up_left) if i >= 4 else prev[i]
            out.append((byte - predicted) & 255)
        prev = row
    return bytes(out)


def payload(version, rng, heaps=True, groups=True):
    quads = [[(0, 0, 0), (16, 0, 0), (16, 16, 0), (0, 16, 0)],
             [(0, 0, 0), (4, 0, 0), (4, 0, 4), (0, 0, 4)],
             [(0, 1, 0), (4, 1, 0), (4, 1, 4), (0, 1, 4)]]
    out = records([f32(*p) for quad in quads for p in quad])
    out += records([f32(0, 0, 1), f32(0, -1, 0)])
    out += records([f32(1, 0, 0, 1)])
    out += records([f32(*uv) for uv in [(0, 0), (1, 0), (1, 1), (0, 1), (0, 0), (0.5, 0), (0.5, 1), (0, 1)]])
    out += records([f32(0, 0, 1, 0), f32(0, -1, 0, 0), f32(0, -1, 0, 1)])
    out += records([u32(v) for v in [0, 1, 2, 3, 0, 0, 0, 0, 1, 2, 3, 4, 0, 2, 3, 1, 4]])
    packed, triangles, polys = [], [], []
    for g in range(3):
        for k in range(4):
            lightmap_uv = k if g == 0 else 4 + k if g == 1 else -1
            packed.append(i32(4 * g + k, 0 if g == 0 else 1, -1 if g == 2 else 0, k, lightmap_uv) +
                          u32(0xFF000000) + i32(-1) + u32(0))
        b = 4 * g
        triangles.append(i32(b, b + 1, b + 2, g, 0 if g == 0 else 1))
        triangles.append(i32(b, b + 2, b + 3, g, -1 if g == 2 else g))
        lo = tuple(min(p[a] for p in quads[g]) for a in range(3))
        hi = tuple(max(p[a] for p in quads[g]) for a in range(3))
        page = -1 if g == 2 else g
        if version > 0x10002:
            polys.append(i32(2 * g, g) + struct.pack("<HHhH", 2, g % 2, page, g) + u32(2, 0x100 if g == 1 else 0) +
                         box(lo, hi))
        else:
            polys.append(i32(2 * g, g) + struct.pack("<HHIhH", 2, g % 2, 2, page, g) + box(lo, hi))
    out += records(packed) + records([u32(4)] * 3) + records(triangles) + records(polys)

    bsp = records([i32(-1, 1, 2, -1, 0), i32(0, -1, -1, 0, 0), i32(0, -1, -1, 1, 0)])
    bsp += records([i32(0, 4, 0, 0) + box((0, 0, 0), (16, 16, 0))])
    bsp += records([i32(0, 0, 1, 0, 0, 1), i32(0, 1, 0, 1, 2, 3)])
    bsp += u32(5) + bytes([0x03, 0x00, 0x02, 0x00, 0x00])
    bsp += records([i32(0, 0, 1, 4, 0, 0, 2, 0, 0) + box((0, 0, -8), (16, 16, 0)) + i32(4, 1),
                    i32(0, 1, 1, 5, 0, 2, 3, 0, 0) + box((0, 0, 0), (16, 16, 8)) + i32(5, 1)])
    bsp += records([i32(0, 0, 0) + bytes([1, 2, 0, 0])])
    bsp += records([i32(6, 1, 0, 2)])
    origins = [(0, 0, 0), (100, 0, 0), (200, 0, 0)]
    group_records = []
    for g in range(3):
        lo = tuple(min(p[a] for p in quads[g]) for a in range(3))
        hi = tuple(max(p[a] for p in quads[g]) for a in range(3))
        pairs = records([f32(1, 2, 3, 4, 5, 6)]) if g == 1 else u32(0)
        group_records.append(i32(g, 1) + u32(0) + box(lo, hi) + f32(*origins[g]) + pairs +
                             kd_tree(2 * g, g == 0) + kd_tree(2 * g, False))
    if groups:
        out += u32(3) + group_records[0] + bsp + group_records[1] + group_records[2]
    else:
        out += u32(0)

    out += records([i32(16, 16, 1, 2048 * p, 1024, 1024) for p in range(2)]) + u32(4096, 4096)
    if version > 0x10001:
        square = (f32(0.5, 2.0) + box((0, 0, 0), (64, 64, 8)) + i32(16) +
                  records([f32(0, 0, 0), f32(4, 0, 0), f32(4, 4, 0), f32(0, 4, 0)]) +
                  records([i32(0, 1, 2, -1, -1, 1, 0, 0), i32(0, 2, 3, 0, -1, -1, 0, 0)]) +
                  records([i32(7, 1, 2, 3)]) + records([i32(0, 2) + f32(1.0) + i32(0)]) + u32(*[0] * 8))
        single = (f32(1.0, 2.0) + box((0, 0, 0), (64, 64, 8)) + i32(16) +
                  records([f32(0, 0, 0), f32(4, 0, 0), f32(4, 4, 0)]) +
                  records([i32(0, 1, 2, -1, -1, -1, 0, 0)]) + records([i32(7, 1, 2, 3)]) + u32(0) +
                  u32(*[0] * 8))
        out += u32(2) + square + single
    out += (u32(1) + empty_package(b"*map")) if heaps else u32(0)
    if version > 0x10000:
        out += (u32(1) + empty_package(b"*meta")) if heaps else u32(0)
    out += records([u32(len(s)) + s for s in [b"Materials/stone", b"Materials/wood"]])
    out += records([i32(*c) for c in [(0, 0, 7, 2), (0, 3, 9, 1), (1, 1, 10, 1), (1, 2, 11, 1)]])
    out += records([i32(cell, light) + bytes(rng.getrandbits(8) for _ in range(512))
                    for cell, light in [(0, 0), (0, 1), (1, 0), (2, 0), (3, 1)]])
    out += records([i32(12, 3), i32(15, 2)])
    out += u32(*[0] * 13)

    # Smooth layers with some noise, so that the filter has something to predict.
    data = bytes((x + 3 * y + c * 40 + rng.randrange(3)) & 255
                 for layer in range(4) for y in range(16) for x in range(16) for c in range(4))
    blob = b"".join(filtered_layer(data[i * 1024:(i + 1) * 1024], 16, 16) for i in range(4))
    return out + u32(len(blob)) + blob


def cmap(version, compress, rng, **options):
    body = payload(version, rng, **options)
    header = b"cmap" + u32(version, 1 if compress else 0, 0)
    return header + (zlib.compress(body, 9) if compress else body)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(51)
    modes = [0, 1, 2, 4, 7]
    seeds = {}
    for version in [0x10000, 0x10001, 0x10002, 0x10003]:
        for compress in [False, True]:
            for mode in modes:
                name = "v%x-%s-mode%d" % (version, "zlib" if compress else "plain", mode)
                seeds[name] = bytes([mode]) + cmap(version, compress, rng)
    seeds["no-heaps"] = bytes([0]) + cmap(0x10003, False, rng, heaps=False)
    seeds["no-groups"] = bytes([3]) + cmap(0x10003, True, rng, groups=False)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
