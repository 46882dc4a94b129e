#!/usr/bin/env python3
"""Dumps the node tree of a binary FBX file (13-byte node headers) in the
form the FBX reader tests compare with their own reader's tree:

  N <level> <name>
  p <kind> <element size> <array length> <crc-32 of the data> <data bytes>

and with --curves, for every "AnimationCurve" record in file order, its keys
sorted by time (stably): "curve <key count>", then "k <seconds> <value>" with
seconds = ticks / 46186158000.0 (%.17g) and the value as a float (%.9g).

fbx_node_dump.py [--curves] FOLDER FILE...   (writes FOLDER/<file name>.dump)
"""
import os
import struct
import sys
import zlib

SCALARS = {b"C": (0, 1), b"Y": (1, 2), b"I": (2, 4), b"L": (3, 8), b"F": (4, 4), b"D": (5, 8)}
ARRAYS = {b"b": (0, 1, "b"), b"i": (2, 4, "i"), b"l": (3, 8, "q"), b"f": (4, 4, "f"), b"d": (5, 8, "d")}


def read_property(data, at):
    code = data[at:at + 1]
    at += 1
    if code in SCALARS:
        kind, size = SCALARS[code]
        return (kind, size, -1, data[at:at + size], None), at + size
    if code in (b"S", b"R"):
        (n,) = struct.unpack_from("<I", data, at)
        return (6 if code == b"S" else 7, n, -1, data[at + 4:at + 4 + n], None), at + 4 + n
    kind, size, fmt = ARRAYS[code]
    length, encoding, compressed = struct.unpack_from("<III", data, at)
    at += 12
    if encoding == 0:
        payload, at = data[at:at + length * size], at + length * size
    else:
        payload, at = (zlib.decompress(data[at:at + compressed]) if compressed else b""), at + compressed
    values = list(struct.unpack("<%d%s" % (len(payload) // size, fmt), payload))
    return (kind, size, length, payload, values), at


def read_node(data, at, level, out):
    end, count, _, name_length = struct.unpack_from("<IIIB", data, at)
    if end == 0 and count == 0 and name_length == 0:
        return None, at + 13
    at += 13
    name = data[at:at + name_length].decode("latin-1")
    at += name_length
    node = {"name": name, "properties": [], "children": []}
    for _ in range(count):
        prop, at = read_property(data, at)
        node["properties"].append(prop)
    out.append("N %d %s" % (level, name))
    for kind, size, length, payload, _ in node["properties"]:
        out.append("p %d %d %d %08x %d" % (kind, size, length, zlib.crc32(payload), len(payload)))
    while at < end:
        child, at = read_node(data, at, level + 1, out)
        if child is None:
            break
        node["children"].append(child)
    return node, at


def curve_lines(node, out):
    if node["name"] == "AnimationCurve":
        found = {c["name"]: c["properties"][0] for c in node["children"] if c["properties"]}
        times = found["KeyTime"][4] if "KeyTime" in found else []
        values = found["KeyValueFloat"][4] if "KeyValueFloat" in found else []
        keys = sorted(zip((int(t) / 46186158000.0 for t in times), values), key=lambda key: key[0])
        out.append("curve %d" % len(keys))
        out.extend("k %.17g %.9g" % key for key in keys)
    for child in node["children"]:
        curve_lines(child, out)


def dump(path, curves):
    data = open(path, "rb").read()
    at, lines, top = 27, [], []
    while True:
        node, at = read_node(data, at, 1, lines)
        if node is None:
            break
        top.append(node)
    if curves:
        lines = []
        for node in top:
            curve_lines(node, lines)
    return "".join(line + "\n" for line in lines)


def main():
    args = sys.argv[1:]
    curves = args[0] == "--curves"
    folder, files = args[curves], args[curves + 1:]
    for path in files:
        with open(os.path.join(folder, os.path.basename(path) + ".dump"), "w") as f:
            f.write(dump(path, curves))


if __name__ == "__main__":
    main()
