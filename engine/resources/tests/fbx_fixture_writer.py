#!/usr/bin/env python3
"""Writes binary FBX scenes for the FBX reader tests, made from the format's
layout alone (13-byte node headers, arrays raw or through zlib), each with
its own description of the node tree in the form fbx_node_dump.py prints:

  NAME.fbx    the file
  NAME.dump   "N <level> <name>" per node, "p <kind> <element size> <array
              length> <crc-32 of the data> <data bytes>" per property

The scenes: every property kind and array encoding; a textured cube; a
skinned, animated two-bone arm; and transform scenes of models with random
Lcl Translation, Lcl Rotation, Lcl Scaling, PreRotation, RotationOffset,
RotationPivot, ScalingOffset and ScalingPivot (never a PostRotation).

fbx_fixture_writer.py FOLDER [--small]   (--small: the few small scenes that seed the fuzz target)
"""
import os
import random
import struct
import sys
import zlib

TICKS_PER_SECOND = 46186158000


class Prop:
    """One property: its bytes in the file and what a reader must keep."""

    def __init__(self, encoded, kind, size, length, data):
        self.encoded, self.kind, self.size, self.length, self.data = encoded, kind, size, length, data


SCALAR_FORMS = {"C": (0, "<B"), "Y": (1, "<h"), "I": (2, "<i"), "L": (3, "<q"), "F": (4, "<f"), "D": (5, "<d")}
ARRAY_FORMS = {"b": (0, "B"), "i": (2, "i"), "l": (3, "q"), "f": (4, "f"), "d": (5, "d")}


def scalar(code, value):
    kind, fmt = SCALAR_FORMS[code]
    data = struct.pack(fmt, value)
    return Prop(code.encode() + data, kind, len(data), -1, data)


def text(value, code="S"):
    data = value.encode("latin-1") if isinstance(value, str) else value
    return Prop(code.encode() + struct.pack("<I", len(data)) + data, 6 if code == "S" else 7, len(data), -1, data)


def array(code, values, level=None):
    """level None: encoding 0 (raw); else encoding 1 through zlib at that level."""
    kind, fmt = ARRAY_FORMS[code]
    data = struct.pack("<%d%s" % (len(values), fmt), *values)
    if level is None:
        header, payload = struct.pack("<III", len(values), 0, len(data)), data
    else:
        payload = zlib.compress(data, level)
        header = struct.pack("<III", len(values), 1, len(payload))
    return Prop(code.encode() + header + payload, kind, struct.calcsize(fmt), len(values), data)


class Node:
    def __init__(self, name, props=(), children=(), nested=None):
        self.name, self.props, self.children = name, list(props), list(children)
        # A nested list (ended by a null record) when there are children; real
        # files also end a record without properties that way.
        self.nested = bool(children) or not props if nested is None else nested


NULL_RECORD = bytes(13)


def encode_node(node, offset):
    name = node.name.encode("latin-1")
    props = b"".join(p.encoded for p in node.props)
    body = b""
    if node.nested:
        at = offset + 13 + len(name) + len(props)
        for child in node.children:
            encoded = encode_node(child, at)
            body += encoded
            at += len(encoded)
        body += NULL_RECORD
    end = offset + 13 + len(name) + len(props) + len(body)
    return struct.pack("<IIIB", end, len(node.props), len(props), len(name)) + name + props + body


def encode_file(nodes, version=7400, footer=b""):
    out = b"Kaydara FBX Binary  \x00\x1a\x00" + struct.pack("<I", version)
    for node in nodes:
        out += encode_node(node, len(out))
    return out + NULL_RECORD + footer


def describe(nodes, level=1, lines=None):
    lines = [] if lines is None else lines
    for node in nodes:
        lines.append("N %d %s" % (level, node.name))
        for p in node.props:
            lines.append("p %d %d %d %08x %d" % (p.kind, p.size, p.length, zlib.crc32(p.data), len(p.data)))
        describe(node.children, level + 1, lines)
    return lines


# Scene records.

def P(name, type_name, label, flags, *values):
    return Node("P", [text(name), text(type_name), text(label), text(flags)] + list(values))


def vec3(name, v, type_name="Lcl Translation"):
    return P(name, type_name, "", "A", *[scalar("D", c) for c in v])


def object_name(name, class_name):
    return text(name.encode() + b"\x00\x01" + class_name.encode())


def header_records():
    return [
        Node("FBXHeaderExtension", children=[
            Node("FBXHeaderVersion", [scalar("I", 1003)]),
            Node("FBXVersion", [scalar("I", 7400)]),
            Node("Creator", [text("fbx_fixture_writer")]),
        ]),
        Node("GlobalSettings", children=[
            Node("Version", [scalar("I", 1000)]),
            Node("Properties70", children=[
                P("UpAxis", "int", "Integer", "", scalar("I", 1)),
                P("UpAxisSign", "int", "Integer", "", scalar("I", 1)),
                P("FrontAxis", "int", "Integer", "", scalar("I", 2)),
                P("FrontAxisSign", "int", "Integer", "", scalar("I", 1)),
                P("CoordAxis", "int", "Integer", "", scalar("I", 0)),
                P("CoordAxisSign", "int", "Integer", "", scalar("I", 1)),
                P("UnitScaleFactor", "double", "Number", "", scalar("D", 1.0)),
            ]),
        ]),
    ]


def model(uid, name, class_name, transform=None):
    props = [P("InheritType", "enum", "", "", scalar("I", 1))]
    for key, value in (transform or {}).items():
        props.append(vec3(key, value, "Lcl Translation" if key.startswith("Lcl") else "Vector3D"))
    return Node("Model", [scalar("L", uid), object_name(name, "Model"), text(class_name)], [
        Node("Version", [scalar("I", 232)]),
        Node("Properties70", children=props),
    ])


def connection(source, destination, property_name=None):
    """An "OO" link, or an "OP" link to the named property of the destination."""
    kind = "OO" if property_name is None else "OP"
    extra = [] if property_name is None else [text(property_name)]
    return Node("C", [text(kind), scalar("L", source), scalar("L", destination)] + extra)


def scene(objects, connections):
    return header_records() + [Node("Objects", children=objects), Node("Connections", children=connections)]


# The scenes.

def kinds_scene():
    """Every property kind, arrays in both encodings at four zlib levels, then
    a scene of one model (assimp wants the last record to hold a nested list)."""
    rng = random.Random(7)
    ints = [rng.randint(-2 ** 31, 2 ** 31 - 1) for _ in range(40)]
    longs = [rng.randint(-2 ** 63, 2 ** 63 - 1) for _ in range(40)]
    floats = [rng.uniform(-1e3, 1e3) for _ in range(40)]
    bools = [rng.randint(0, 1) for _ in range(40)]
    arrays = []
    for level in (None, 0, 1, 6, 9):
        # 'b' last: assimp misreads a property that follows a 'b' array.
        arrays.append(Node("Arrays", [array("i", ints, level), array("l", longs, level), array("f", floats, level),
                                      array("d", floats, level), array("i", [], level), array("b", bools, level)]))
    return [
        Node("Scalars", [scalar("C", 1), scalar("C", ord("T")), scalar("Y", -2), scalar("I", -123456),
                         scalar("L", 2 ** 40 + 5), scalar("F", 0.5), scalar("D", 1.0 / 3.0)]),
        Node("Texts", [text("Cube\x00\x01Model"), text(""), text(b"\x00\xff\x10", "R"), text(b"", "R")]),
        Node("Empty", nested=False),
        Node("EmptyWithNullList"),
        Node("Deep", children=[Node("Deeper", children=[Node("Deepest", [scalar("I", 5)])])]),
        Node("N" * 255, [scalar("I", 2)]),
    ] + arrays + scene([model(20, "Cube", "Mesh")], [connection(20, 0)])


def cube_geometry(uid, level):
    corners = [(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)]
    quads = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
    vertices = [c for corner in corners for c in corner]
    index = [v if k < 3 else ~v for quad in quads for k, v in enumerate(quad)]
    normals = []
    for quad in quads:
        a, b, c = (corners[quad[k]] for k in range(3))
        u = [b[k] - a[k] for k in range(3)]
        w = [c[k] - a[k] for k in range(3)]
        n = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]]
        length = sum(x * x for x in n) ** 0.5
        normals += [x / length for x in n] * 4
    uvs = [0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0] * 6
    return Node("Geometry", [scalar("L", uid), object_name("CubeMesh", "Geometry"), text("Mesh")], [
        Node("Vertices", [array("d", [float(v) for v in vertices], level)]),
        Node("PolygonVertexIndex", [array("i", index, level)]),
        Node("GeometryVersion", [scalar("I", 124)]),
        Node("LayerElementNormal", [scalar("I", 0)], [
            Node("Version", [scalar("I", 101)]),
            Node("Name", [text("")]),
            Node("MappingInformationType", [text("ByPolygonVertex")]),
            Node("ReferenceInformationType", [text("Direct")]),
            Node("Normals", [array("d", normals, level)]),
        ]),
        Node("LayerElementUV", [scalar("I", 0)], [
            Node("Version", [scalar("I", 101)]),
            Node("Name", [text("UVMap")]),
            Node("MappingInformationType", [text("ByPolygonVertex")]),
            Node("ReferenceInformationType", [text("IndexToDirect")]),
            Node("UV", [array("d", uvs[:8], level)]),
            Node("UVIndex", [array("i", [0, 1, 2, 3] * 6, level)]),
        ]),
        Node("LayerElementMaterial", [scalar("I", 0)], [
            Node("Version", [scalar("I", 101)]),
            Node("Name", [text("")]),
            Node("MappingInformationType", [text("AllSame")]),
            Node("ReferenceInformationType", [text("IndexToDirect")]),
            Node("Materials", [array("i", [0], level)]),
        ]),
        Node("Layer", [scalar("I", 0)], [
            Node("Version", [scalar("I", 100)]),
            Node("LayerElement", children=[Node("Type", [text("LayerElementNormal")]),
                                           Node("TypedIndex", [scalar("I", 0)])]),
            Node("LayerElement", children=[Node("Type", [text("LayerElementUV")]),
                                           Node("TypedIndex", [scalar("I", 0)])]),
            Node("LayerElement", children=[Node("Type", [text("LayerElementMaterial")]),
                                           Node("TypedIndex", [scalar("I", 0)])]),
        ]),
    ])


def material(uid, name):
    return Node("Material", [scalar("L", uid), object_name(name, "Material"), text("")], [
        Node("Version", [scalar("I", 102)]),
        Node("ShadingModel", [text("phong")]),
        Node("Properties70", children=[P("DiffuseColor", "Color", "", "A", *[scalar("D", 0.8)] * 3)]),
    ])


def cube_scene(level):
    objects = [cube_geometry(10, level), model(20, "Cube", "Mesh", {"Lcl Translation": (1.0, 2.0, 3.0)}),
               material(30, "Stone")]
    return scene(objects, [connection(20, 0), connection(10, 20), connection(30, 20)])


def curve(uid, times, values, level):
    return Node("AnimationCurve", [scalar("L", uid), object_name("", "AnimCurve"), text("")], [
        Node("Default", [scalar("D", values[0])]),
        Node("KeyVer", [scalar("I", 4009)]),
        Node("KeyTime", [array("l", [int(t * TICKS_PER_SECOND) for t in times], level)]),
        Node("KeyValueFloat", [array("f", values, level)]),
        Node("KeyAttrFlags", [array("i", [24836], level)]),
        Node("KeyAttrDataFloat", [array("f", [0.0, 0.0, 0.0, 0.0], level)]),
        Node("KeyAttrRefCount", [array("i", [len(times)], level)]),
    ])


def curve_node(uid, channel, values):
    axes = [P("d|" + axis, "Number", "", "A", scalar("D", v)) for axis, v in zip("XYZ", values)]
    return Node("AnimationCurveNode", [scalar("L", uid), object_name(channel, "AnimCurveNode"), text("")],
                [Node("Properties70", children=axes)])


def cluster(uid, name, indexes, weights, level):
    identity = [1.0 if r == c else 0.0 for r in range(4) for c in range(4)]
    return Node("Deformer", [scalar("L", uid), object_name(name, "SubDeformer"), text("Cluster")], [
        Node("Version", [scalar("I", 100)]),
        Node("UserData", [text(""), text("")]),
        Node("Indexes", [array("i", indexes, level)]),
        Node("Weights", [array("d", weights, level)]),
        Node("Transform", [array("d", identity, level)]),
        Node("TransformLink", [array("d", identity, level)]),
    ])


def arm_scene(level):
    """A cube skinned to two bones, the second bone rotating over two seconds."""
    objects = [cube_geometry(10, level), model(20, "Arm", "Mesh"),
               model(40, "Upper", "LimbNode", {"Lcl Translation": (0.0, 0.0, 0.0)}),
               model(41, "Lower", "LimbNode", {"Lcl Translation": (0.0, 0.0, 1.0)}),
               Node("Deformer", [scalar("L", 50), object_name("Skin", "Deformer"), text("Skin")],
                    [Node("Version", [scalar("I", 101)]), Node("Link_DeformAcuracy", [scalar("D", 50.0)])]),
               cluster(51, "UpperCluster", [0, 1, 2, 3], [1.0] * 4, level),
               cluster(52, "LowerCluster", [4, 5, 6, 7], [1.0] * 4, level),
               Node("AnimationStack", [scalar("L", 60), object_name("Bend", "AnimStack"), text("")],
                    [Node("Properties70", children=[
                        P("LocalStop", "KTime", "Time", "", scalar("L", 2 * TICKS_PER_SECOND))])]),
               Node("AnimationLayer", [scalar("L", 61), object_name("BaseLayer", "AnimLayer"), text("")]),
               curve_node(70, "R", (0.0, 0.0, 0.0)),
               curve(71, [0.0, 1.0, 2.0], [0.0, 0.0, 0.0], level),
               curve(72, [0.0, 1.0, 2.0], [0.0, 45.0, 90.0], level),
               curve(73, [0.0, 2.0], [0.0, 0.0], level)]
    links = [connection(20, 0), connection(10, 20), connection(40, 0), connection(41, 40),
             connection(50, 10), connection(51, 50), connection(52, 50), connection(40, 51), connection(41, 52),
             connection(61, 60), connection(70, 61), connection(70, 41, "Lcl Rotation"),
             connection(71, 70, "d|X"), connection(72, 70, "d|Y"), connection(73, 70, "d|Z")]
    return scene(objects, links)


TRANSFORM_KEYS = ("Lcl Translation", "Lcl Rotation", "Lcl Scaling", "PreRotation", "RotationOffset",
                  "RotationPivot", "ScalingOffset", "ScalingPivot")


def transform_scene(seed):
    """Eight models under the root, each with a random subset of the transform properties."""
    rng = random.Random(seed)
    objects, links = [], []
    for k in range(8):
        values = {}
        for key in TRANSFORM_KEYS:
            if rng.random() < 0.7:
                if key == "Lcl Scaling":
                    values[key] = tuple(rng.uniform(0.25, 3.0) * rng.choice((1, -1)) for _ in range(3))
                elif key in ("Lcl Rotation", "PreRotation"):
                    values[key] = tuple(rng.uniform(-180.0, 180.0) for _ in range(3))
                else:
                    values[key] = tuple(rng.uniform(-10.0, 10.0) for _ in range(3))
        uid = 100 + k
        objects.append(model(uid, "Model%d" % k, rng.choice(("Mesh", "Null", "LimbNode")), values))
        links.append(connection(uid, 0))
    return scene(objects, links)


def scenes(small):
    out = {"kinds": kinds_scene(), "cube_zlib": cube_scene(6), "arm_zlib": arm_scene(9)}
    if small:
        return out
    out["cube_raw"] = cube_scene(None)
    out["arm_raw"] = arm_scene(None)
    for seed in range(4):
        out["transforms%d" % seed] = transform_scene(seed)
    return out


def main():
    folder = sys.argv[1]
    small = "--small" in sys.argv[2:]
    os.makedirs(folder, exist_ok=True)
    for name, nodes in scenes(small).items():
        footer = bytes(random.Random(name).getrandbits(8) for _ in range(160))
        with open(os.path.join(folder, name + ".fbx"), "wb") as f:
            f.write(encode_file(nodes, footer=footer))
        with open(os.path.join(folder, name + ".dump"), "w") as f:
            f.write("\n".join(describe(nodes)) + "\n")


if __name__ == "__main__":
    main()
