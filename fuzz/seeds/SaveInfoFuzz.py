#!/usr/bin/env python3
"""Writes the seeds of the SaveInfoFuzz target: save files as the runtime
writes them (the info text as a 32-bit length and its bytes, then the saved
game), with two lines and more, one line, empty lines, an embedded NUL, a
text long enough to be read in pieces, and lengths that are zero, negative or
past the end.

SaveInfoFuzz.py FOLDER
"""
import os
import struct
import sys

GAME = b"\x01\x00\x00\x00level data\x00\x00\x00"


def save(info, stated=None, rest=GAME):
    length = len(info) if stated is None else stated
    return struct.pack("<i", length) + info + rest


def main():
    out = sys.argv[1]
    long_detail = b"".join(b"%d minutes " % i for i in range(900))
    seeds = {
        "two-lines": save(b"Level 3\n12 minutes"),
        "three-lines": save(b"Level 3\n12 minutes\nignored"),
        "one-line": save(b"One line only"),
        "empty-lines": save(b"\n\nLevel 1\n\n5 minutes\n"),
        "embedded-nul": save(b"Level 2\x00\n4 minutes"),
        "long-info": save(b"Level 9\n" + long_detail),
        "zero-length": save(b""),
        "negative-length": save(b"Level 3\n12 minutes", stated=-5),
        "past-the-end": save(b"Level 3\n12 minutes", stated=100000),
        "no-game": save(b"Level 4\n1 minute", rest=b""),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
