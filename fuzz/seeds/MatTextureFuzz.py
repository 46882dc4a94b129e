#!/usr/bin/env python3
"""Writes the seeds of the MatTextureFuzz target: an option byte (low three
bits the file ending, then nomips, nofilter, alpha source, cube, last face)
before small TEX files and before the PNG seeds of PngReadFuzz.

MatTextureFuzz.py FOLDER
"""
import os
import struct
import sys


def level_bytes(kind, width, height):
    blocks = ((width + 3) // 4) * ((height + 3) // 4)
    return {1: width * height * 4, 2: blocks * 8, 3: blocks * 8, 4: blocks * 16, 5: blocks * 16}[kind]


def tex_file(kind, width, height, levels):
    data = struct.pack("<iiii", width, height, kind, levels)
    for k in range(levels):
        shift = levels - 1 - k
        w, h = max(1, width >> shift), max(1, height >> shift)
        data += bytes((i * 37 + k) & 255 for i in range(level_bytes(kind, w, h)))
    return data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "tex_dxt1_chain": bytes([0x00]) + tex_file(2, 8, 8, 4),
        "tex_dxt1_nomips": bytes([0x08]) + tex_file(2, 8, 8, 4),
        "tex_rgba_cube": bytes([0x40]) + tex_file(1, 4, 2, 3),
        "tex_dxt5": bytes([0x10]) + tex_file(5, 4, 4, 1),
    }
    png_folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "PngReadFuzz")
    for index, name in enumerate(sorted(os.listdir(png_folder))[:6]):
        with open(os.path.join(png_folder, name), "rb") as source:
            png = source.read()
        seeds["png_" + name] = bytes([0x01 | ((index & 3) << 3)]) + png
    with open(os.path.join(png_folder, sorted(os.listdir(png_folder))[0]), "rb") as source:
        seeds["png_upper_alpha_cube"] = bytes([0x04 | 0x20 | 0x40 | 0x80]) + source.read()
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as target:
            target.write(data)


if __name__ == "__main__":
    main()
