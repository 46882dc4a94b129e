#!/usr/bin/env python3
"""Writes the seeds of the InflateFuzz target: deflate streams of a few texts
(empty, one byte, repeats, random bytes, zeros) at levels 0, 1, 6 and 9, each
raw, in the zlib wrapper and in the gzip wrapper.

InflateFuzz.py FOLDER
"""
import gzip
import os
import random
import sys
import zlib


def main():
    out = sys.argv[1]
    rng = random.Random(1)
    texts = [b"", b"a", b"hello hello hello hello", bytes(rng.getrandbits(8) for _ in range(300)),
             b"the quick brown fox jumps over the lazy dog " * 40, bytes(2000)]
    n = 0
    for text in texts:
        for level in (0, 1, 6, 9):
            raw = zlib.compressobj(level, zlib.DEFLATED, -15)
            for stream in (raw.compress(text) + raw.flush(), zlib.compress(text, level),
                           gzip.compress(text, level, mtime=0)):
                with open(os.path.join(out, "seed%03d" % n), "wb") as f:
                    f.write(stream)
                n += 1


if __name__ == "__main__":
    main()
