#!/usr/bin/env python3
"""Writes the seeds of the TgaReadFuzz target: small true-colour pictures of
24 and 32 bits, raw and run-length, bottom-up and top-down, mirrored, with an
id field, and one of each refused kind (grey, colour-mapped).

TgaReadFuzz.py FOLDER
"""
import os
import random
import struct
import sys


def header(image_type, width, height, depth, descriptor, id_length=0, map_type=0, map_length=0, map_bits=0):
    return struct.pack("<BBBHHBHHHHBB", id_length, map_type, image_type, 0, map_length, map_bits, 0, 0,
                       width, height, depth, descriptor)


def run_length(pixels, size):
    out = bytearray()
    i = 0
    while i < len(pixels) // size:
        run = 1
        count = len(pixels) // size
        pixel = pixels[i * size:(i + 1) * size]
        while i + run < count and run < 128 and pixels[(i + run) * size:(i + run + 1) * size] == pixel:
            run += 1
        if run > 1:
            out += bytes([0x80 | (run - 1)]) + pixels[i * size:(i + 1) * size]
            i += run
        else:
            count = min(128, len(pixels) // size - i)
            out += bytes([count - 1]) + pixels[i * size:(i + count) * size]
            i += count
    return bytes(out)


def main():
    out = sys.argv[1]
    rng = random.Random(3)
    n = 0

    def write(data):
        nonlocal n
        with open(os.path.join(out, "seed%03d" % n), "wb") as f:
            f.write(data)
        n += 1

    for depth in (24, 32):
        size = depth // 8
        for width, height in ((1, 1), (5, 3), (17, 4)):
            pixels = bytearray()
            for i in range(width * height):
                if (i // 3) % 2:
                    pixels += bytes([40, 80, 120, 200][:size])
                else:
                    pixels += bytes(rng.getrandbits(8) for _ in range(size))
            for descriptor in (0x00, 0x20, 0x10):
                write(header(2, width, height, depth, descriptor | (8 if size == 4 else 0)) + bytes(pixels))
                write(header(10, width, height, depth, descriptor) + run_length(bytes(pixels), size))
    write(header(2, 2, 1, 24, 0x20, id_length=4) + b"name" + bytes(6))
    write(header(3, 2, 2, 8, 0) + bytes(4))
    write(header(1, 2, 2, 8, 0, map_type=1, map_length=2, map_bits=24) + bytes(6) + bytes(4))
    write(header(0, 0, 0, 0, 0))


if __name__ == "__main__":
    main()
