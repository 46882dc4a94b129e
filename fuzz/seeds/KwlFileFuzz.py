#!/usr/bin/env python3
"""Writes the hand-made seeds of the KwlFileFuzz target: compressed audio
files of four frames with random codes, scales and exponents over a spread
of flag combinations, code bits, frame lengths and channel counts, plus a
header without frames, a cut body and a frame with a damaged exponent. The
files the engine's encoder writes lie beside this script, in KwlFileFuzz/.

KwlFileFuzz.py FOLDER
"""
import os
import random
import struct
import sys
import zlib


def header(flags, code_bits, n, channels, frames, total, exponent_field=27853, rate=44100, version=0x0101):
    return (b"kwl\x1a" + struct.pack("<HHIBBHIHHQ", version, flags, rate, channels, code_bits, n, frames, n,
                                     exponent_field, total))


def value(flags, x):
    return struct.pack("<e", x) if flags & 0x10 else struct.pack("<f", x)


def body(rng, flags, n, channels, frames, exponent=None):
    out = bytearray()
    first = 1 if flags & 0x04 else 0
    for _ in range(frames):
        for _ in range(channels):
            out += value(flags, rng.randint(1, 2047) / 1024.0)
            if flags & 0x20:
                out += value(flags, exponent if exponent is not None else rng.uniform(0.1, 0.85))
            out += bytes(rng.randrange(256) for _ in range(n - first))
            if first:
                out += value(flags, rng.uniform(-2.0, 2.0))
    return bytes(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(48)
    files = {}
    for i, flags in enumerate(range(0, 64, 3)):
        code_bits = 2 + i % 7
        n = (16, 256, 2, 64)[i % 4]
        channels = 1 + i % 3
        files["flags%02x_b%d_n%d_c%d" % (flags, code_bits, n, channels)] = (
            header(flags, code_bits, n, channels, 4, 3 * n - 5, 0 if i % 2 else 27853)
            + zlib.compress(body(rng, flags, n, channels, 4), 9))
    files["empty"] = header(0x3F, 8, 256, 2, 0, 0)
    whole = header(0x3F, 8, 64, 2, 4, 200) + zlib.compress(body(rng, 0x3F, 64, 2, 4), 9)
    files["cut"] = whole[:len(whole) * 2 // 3]
    files["damaged_exponent"] = header(0x3F, 8, 32, 1, 3, 90) + zlib.compress(
        body(rng, 0x3F, 32, 1, 2) + body(rng, 0x3F, 32, 1, 1, exponent=0.0), 9)
    files["tiny_exponent"] = header(0x3F, 8, 32, 2, 3, 90) + zlib.compress(body(rng, 0x3F, 32, 2, 3, 1e-7), 9)
    files["wide"] = header(0x3D, 4, 2048, 6, 2, 0, 0, 8000, 0x0100) + zlib.compress(body(rng, 0x3D, 2048, 6, 2), 9)
    for name, data in files.items():
        with open(os.path.join(folder, name + ".kwl"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
