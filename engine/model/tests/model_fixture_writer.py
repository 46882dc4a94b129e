#!/usr/bin/env python3
"""Writes a tiny model file ("mdl") straight from the format's layout table,
independently of the engine's writer: one bone, one triangle, one looping
animation of two keyframes, two materials, two empty trees and a blob.

model_fixture_writer.py FILE
The values are those tiny_model() returns; the model tests compare the
engine's load with them.
"""
import struct
import sys

MAGIC = b"mdl\x1a"


def box(lo, hi):
    return struct.pack("<6f", *lo, *hi)


def counted(records):
    return struct.pack("<I", len(records)) + b"".join(records)


def name(text):
    raw = text.encode("utf-8")
    return struct.pack("<I", len(raw)) + raw


def empty_tree():
    return struct.pack("<5I", 0, 0, 0, 0, 0) + box((0, 0, 0), (-1, -1, -1))


def tiny_model():
    identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
    header = MAGIC + struct.pack("<II", 0, 0x10000) + struct.pack("<16f", *identity)
    header += box((-1, -2, -3), (4, 5, 6))
    header += struct.pack("<4f", 0.5, 0.25, 0.125, 0.0625)    # animation scale
    header += struct.pack("<4f", -1.0, -2.0, -3.0, 0.5)      # animation offset
    header += struct.pack("<II", 0, 0)
    assert len(header) == 140
    names = counted([name("hip"), name("idle")])
    vertices = []
    for i in range(3):
        v = struct.pack("<3f2f", float(i), 2.0 * i, -1.0, 0.5 * i, 0.25)
        v += bytes([10, 20, 30, 255])
        v += struct.pack("<4h", 0, 0, 32767, 0) + struct.pack("<4h", 32767, 0, 0, -32768)
        v += bytes([255, 0, 0, 0]) + bytes([0, 0, 0, 0])
        assert len(v) == 48
        vertices.append(v)
    triangles = [struct.pack("<4I", 0, 1, 2, 1)]
    bone = struct.pack("<IhH", 0, -1, 0) + struct.pack("<4f", 0, 0, 0, 1) + struct.pack("<3f", 1, 2, 3)
    bone += struct.pack("<f", 2.0) + struct.pack("<16f", *identity)
    bone += struct.pack("<3f3f9f", 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1)
    assert len(bone) == 164
    # bone 0; omitted component w (index 3); stored x, y, z all 32768 (zero)
    packed = 0 | (32768 << 14) | (32768 << 30) | (32768 << 46) | (3 << 62)
    samples = [struct.pack("<Q4H", packed, 2, 4, 6, 8), struct.pack("<Q4H", packed, 10, 12, 14, 16)]
    submeshes = [struct.pack("<3Ii", 1, 0, 1, -1)]
    groups = [struct.pack("<2I", 0, 1)]
    ranges = [struct.pack("<2If", 0, 0, 1e37)]
    keyframes = [struct.pack("<f2Ii", 0.0, 0, 1, -1) + box((0, 0, 0), (1, 1, 1)),
                 struct.pack("<f2Ii", 0.75, 1, 1, -1) + box((0, 0, 0), (2, 2, 2))]
    animations = [struct.pack("<4I2f", 1, 1, 0, 2, 0.125, 0.75) + box((0, 0, 0), (2, 2, 2))]
    materials = struct.pack("<I", 2) + name("rock") + struct.pack("<Q", 0x10) + name("glass") + \
        struct.pack("<Q", (1 << 39) | (1 << 5))
    blob = struct.pack("<I", 3) + bytes([7, 8, 9])
    return (header + names + counted(vertices) + counted(triangles) + counted([bone]) + counted(samples) +
            counted(submeshes) + counted(groups) + counted(ranges) + counted(keyframes) + counted(animations) +
            materials + empty_tree() + empty_tree() + blob)


def main():
    with open(sys.argv[1], "wb") as f:
        f.write(tiny_model())


if __name__ == "__main__":
    main()
