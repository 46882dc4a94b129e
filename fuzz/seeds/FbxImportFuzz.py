#!/usr/bin/env python3
"""Writes the seeds of the FbxImportFuzz target: the small scenes of the FBX
reader tests' fixture writer (a textured cube, a skinned and animated arm,
every property kind), each also with byte 0 changed so that the target
builds a static model with another scale and rotation; and one polygon that
names the same three vertices a thousand times (its fan triangles all meet there).

FbxImportFuzz.py FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "resources", "tests"))
import fbx_fixture_writer  # noqa: E402


def hub_scene():
    corners = 1000
    w = fbx_fixture_writer
    geometry = w.Node("Geometry", [w.scalar("L", 10), w.object_name("Hub", "Geometry"), w.text("Mesh")], [
        w.Node("Vertices", [w.array("d", [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0], 6)]),
        w.Node("PolygonVertexIndex", [w.array("i", [0, 1, 2] * (corners // 3) + [~0], 6)]),
    ])
    return w.scene([geometry, w.model(20, "Hub", "Mesh")], [w.connection(20, 0), w.connection(10, 20)])


def main():
    out = sys.argv[1]
    for name, nodes in fbx_fixture_writer.scenes(small=True).items():
        data = fbx_fixture_writer.encode_file(nodes, footer=bytes(16))
        with open(os.path.join(out, name + ".fbx"), "wb") as f:
            f.write(data)
        with open(os.path.join(out, name + "-static.fbx"), "wb") as f:
            f.write(bytes([data[0] ^ 0x0B]) + data[1:])
    with open(os.path.join(out, "hub.fbx"), "wb") as f:
        f.write(fbx_fixture_writer.encode_file(hub_scene(), footer=bytes(16)))


if __name__ == "__main__":
    main()
