#!/usr/bin/env python3
"""Writes the seeds of the ModelFileFuzz target: the model tests' tiny model
(written from the layout table), the same model cut short, and a header
alone with empty arrays.

ModelFileFuzz.py FOLDER
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "model", "tests"))
import model_fixture_writer  # noqa: E402


def main():
    out = sys.argv[1]
    tiny = model_fixture_writer.tiny_model()
    with open(os.path.join(out, "tiny.mdl"), "wb") as f:
        f.write(tiny)
    with open(os.path.join(out, "tiny-cut.mdl"), "wb") as f:
        f.write(tiny[:len(tiny) // 2])
    empty = tiny[:140] + struct.pack("<11I", *([0] * 11)) + model_fixture_writer.empty_tree() * 2 + \
        struct.pack("<I", 0)
    with open(os.path.join(out, "empty.mdl"), "wb") as f:
        f.write(empty)


if __name__ == "__main__":
    main()
