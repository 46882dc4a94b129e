#!/usr/bin/env python3
"""Writes the seeds of the LightmapLayoutFuzz target: the dynamic cells of
single lights as the bake makes them (one merged 2 x 2 cell of three bases,
one basis, cells on several pages with an empty page list, a light without
cells), a record cut short and hostile counts.

LightmapLayoutFuzz.py FOLDER
"""
import os
import struct
import sys


def u32(*values):
    return struct.pack("<%dI" % len(values), *values)


def i32(*values):
    return struct.pack("<%di" % len(values), *values)


def image(w, h, seed):
    return i32(w, h) + u32(*[(0xFF000000 | (seed * 2654435761 + i) & 0xFFFFFF) for i in range(w * h)])


def cell(page, rect, images, seed):
    x, y, w, h = rect
    out = i32(page, x, y, w, h) + u32(images)
    for b in range(images):
        out += image(w, h, seed + b)
    return out


def record(lists):
    out = u32(len(lists))
    for cells in lists:
        out += u32(len(cells))
        for c in cells:
            out += c
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    square = record([[cell(0, (5, 7, 2, 2), 3, 1)]])
    seeds = {
        "no_cells": u32(0),
        "square_three_bases": square,
        "square_one_basis": record([[cell(0, (5, 7, 2, 2), 1, 2)]]),
        "three_pages": record([[cell(0, (3, 3, 1, 1), 3, 3)],
                               [cell(1, (12, 2, 1, 1), 3, 4), cell(1, (24, 31, 1, 1), 3, 5)],
                               [cell(2, (43, 44, 1, 1), 3, 6)]]),
        "empty_page_list": record([[], [cell(1, (0, 0, 1, 1), 3, 7)]]),
        "square_cut": square[:len(square) - 6],
        "huge_lists": u32(0x7FFFFFFF) + u32(1) + cell(0, (0, 0, 1, 1), 1, 8),
        "huge_cells": u32(1, 0x08000000) + cell(0, (0, 0, 1, 1), 1, 9),
        "four_images": u32(1, 1) + i32(0, 0, 0, 1, 1) + u32(4) + image(1, 1, 10) * 4,
        "empty_image": u32(1, 1) + i32(0, 0, 0, 0, 7) + u32(1) + i32(0, 7),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
