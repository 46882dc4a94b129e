#!/usr/bin/env python3
"""Writes the seeds of the FbxImportFuzz target: the small scenes of the FBX
reader tests' fixture writer (a textured cube, a skinned and animated arm,
every property kind), each also with byte 0 changed so that the target
builds a static model with another scale and rotation.

FbxImportFuzz.py FOLDER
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
        with open(os.path.join(out, name + "-static.fbx"), "wb") as f:
            f.write(bytes([data[0] ^ 0x0B]) + data[1:])


if __name__ == "__main__":
    main()
