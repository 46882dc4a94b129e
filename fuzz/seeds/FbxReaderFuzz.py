#!/usr/bin/env python3
"""Writes the seeds of the FbxReaderFuzz target: the small scenes of the FBX
reader tests' fixture writer (every property kind and array encoding, a
textured cube, a skinned and animated arm), each also with bit 2 of byte 0
set ("Oaydara..."), which
the target reads through a stream that cannot tell its size.

FbxReaderFuzz.py FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "resources", "tests"))
import fbx_fixture_writer  # noqa: E402


def main():
    out = sys.argv[1]
    for name, nodes in fbx_fixture_writer.scenes(small=True).items():
        data = fbx_fixture_writer.encode_file(nodes, footer=bytes(16))
        with open(os.path.join(out, name + ".fbx"), "wb") as f:
            f.write(data)
        with open(os.path.join(out, name + "-unsized.fbx"), "wb") as f:
            f.write(b"O" + data[1:])


if __name__ == "__main__":
    main()
