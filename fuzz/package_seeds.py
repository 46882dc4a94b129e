#!/usr/bin/env python3
"""package_seeds.py OUTDIR: writes valid object packages for the classes that
core/tests/PackageTestClasses.h defines (PkgTest::Node, PkgTest::Leaf and their
value types), stored and compressed, with a sized body and with the body following
its header directly. An independent encoder of the package format: run the
target with PACKAGE_FUZZ_EXPECT_VALID=1 over these files to check both."""
import os
import struct
import sys
import zlib

FLAT = 0x80
BOOL, SHORT, UINT, INT, FLOAT, DOUBLE, NAME, STRING = 1, 5, 6, 7, 10, 11, 12, 13
ENUM, STRUCT, POINTER, FIXED, DYNAMIC = 14, 15, 17, 18, 20


def varint(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(value & 0x7F)
        value >>= 7
    groups.reverse()
    return bytes(g | 0x80 for g in groups[:-1]) + bytes([groups[-1]])


class Section:
    """Bytes written through one name dictionary (index 0 is the none name)."""

    def __init__(self):
        self.names = {"": 0}
        self.out = bytearray()

    def name(self, text):
        if text in self.names:
            self.out += varint(self.names[text])
            return self
        index = len(self.names)
        self.names[text] = index
        raw = text.encode()
        self.out += varint(index) + varint(len(raw)) + raw
        return self

    def raw(self, data):
        self.out += data
        return self

    def header(self, kind, type_name=None, flat=False):
        self.out.append(kind | (FLAT if flat else 0))
        if kind not in (FIXED, DYNAMIC):
            self.name(type_name)
        return self

    # Values with their header.
    def int(self, v): return self.header(INT, "Int", True).raw(struct.pack("<i", v))
    def uint(self, v): return self.header(UINT, "UInt", True).raw(struct.pack("<I", v))
    def short(self, v): return self.header(SHORT, "Short", True).raw(struct.pack("<h", v))
    def float(self, v): return self.header(FLOAT, "Float", True).raw(struct.pack("<f", v))
    def double(self, v): return self.header(DOUBLE, "Double", True).raw(struct.pack("<d", v))
    def bool(self, v): return self.header(BOOL, "Bool", True).raw(bytes([1 if v else 0]))
    def string(self, v): return self.header(STRING, "String", True).string_payload(v)
    def name_value(self, v): return self.header(NAME, "Name", True).name(v)
    def enum(self, item): return self.header(ENUM, "PkgTest::Mode").name(item)
    def vec3(self, v): return self.header(STRUCT, "PkgTest::Vec3", True).raw(struct.pack("<3f", *v))
    def pointer(self, package, target): return self.header(POINTER, "Ptr<PkgTest::Node>").name(package).name(target)

    def string_payload(self, v):
        raw = v.encode()
        return self.raw(struct.pack("<I", len(raw)) + raw)

    def array(self, kind, count, element_kind, element_name, flat):
        self.header(kind)
        self.out += varint(count)
        self.out.append(element_kind | (FLAT if flat else 0))
        return self.name(element_name)

    def info(self, text, ids, where):
        self.header(STRUCT, "PkgTest::Info")
        self.name("text").string(text)
        if ids:
            self.name("ids").array(DYNAMIC, len(ids), INT, "Int", True).raw(b"".join(struct.pack("<i", i) for i in ids))
        self.name("where").vec3(where)
        return self.name("")


def records_section(records):
    s = Section()
    s.raw(struct.pack("<I", len(records)))
    for base, next_number, free in records:
        s.raw(struct.pack("<I", next_number)).name(base).raw(struct.pack("<I", len(free)))
        for f in free:
            s.name(f)
    return s


def node(s, cls, name, props, children=()):
    """props: list of (property name, writer taking the section)."""
    s.name(cls).raw(varint(len(children)))
    s.name("flags").uint(0)
    s.name("name").name_value(name)
    for prop, write in props:
        s.name(prop)
        write(s)
    s.name("")
    for child in children:
        child(s)


def package(name, records, objects, compress, sized):
    body = records_section(records).out
    objs = Section()
    for obj in objects:
        obj(objs)
    body += objs.out
    stored = zlib.compress(bytes(body), 9) if compress else bytes(body)
    raw_name = name.encode()
    out = struct.pack("<4I", 0x1A676B70, len(objects), 1 if sized else 0, 1 if compress else 0)
    out += struct.pack("<I", len(raw_name)) + raw_name
    if sized:
        out += struct.pack("<Q", len(stored))
    return out + stored


def rich_props(s_name):
    return [
        ("count", lambda s: s.int(-7)),
        ("ratio", lambda s: s.double(0.125)),
        ("mode", lambda s: s.enum("Auto")),
        ("position", lambda s: s.vec3((1.0, 2.0, 3.0))),
        ("values", lambda s: s.array(DYNAMIC, 3, INT, "Int", True).raw(struct.pack("<3i", 1, -2, 3))),
        ("bytes", lambda s: s.array(DYNAMIC, 4, 2, "Byte", True).raw(b"\x00\x01\xfe\xff")),
        ("points", lambda s: s.array(DYNAMIC, 2, STRUCT, "PkgTest::Vec3", True).raw(struct.pack("<6f", 1, 2, 3, 4, 5, 6))),
        ("label", lambda s: s.string("label of " + s_name)),
        ("labels", lambda s: s.array(DYNAMIC, 2, STRING, "String", True).string_payload("x").string_payload("")),
        ("tags", lambda s: s.array(DYNAMIC, 3, NAME, "Name", True).name("T1").name("T2").name("T1")),
        ("tag", lambda s: s.name_value("Tag3")),
        ("corners", lambda s: s.array(FIXED, 2, STRUCT, "PkgTest::Vec3", True).raw(struct.pack("<6f", 0, 0, 1, 1, 0, 0))),
        ("info", lambda s: s.info("inside", [4, 5], (0.5, 0.25, 0.0))),
        ("infos", lambda s: s.array(DYNAMIC, 2, STRUCT, "PkgTest::Info", False)
            .info("first", [], (1.0, 1.0, 1.0)).info("second", [9], (2.0, 2.0, 2.0))),
        ("small", lambda s: s.short(-300)),
        ("flag", lambda s: s.bool(True)),
    ]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    records = [("PkgTest::Node", 3, ["PkgTest::Node1"]), ("PkgTest::Leaf", 1, [])]
    tree = [
        lambda s: node(s, "PkgTest::Node", "PkgTest::Node0", rich_props("a") + [("target", lambda s: s.pointer("Map", "PkgTest::Node2"))],
                       [lambda s: node(s, "PkgTest::Leaf", "PkgTest::Leaf0", [("weight", lambda s: s.float(2.5)),
                                                                     ("target", lambda s: s.pointer("Map", "PkgTest::Node0"))])]),
        lambda s: node(s, "PkgTest::Node", "PkgTest::Node2", [("label", lambda s: s.string("b")),
                                                       ("target", lambda s: s.pointer("Map", "PkgTest::Leaf0"))]),
        lambda s: node(s, "Core::Object", "Core::Object0", []),
    ]
    seeds = {
        "empty": ("", [], []),
        "tree": ("Map", records, tree),
        "one": ("One", [("PkgTest::Node", 1, [])], [lambda s: node(s, "PkgTest::Node", "PkgTest::Node0", rich_props("one"))]),
        "unknown-class": ("U", [], [lambda s: node(s, "Gone::Class", "Gone0", [("x", lambda s: s.int(1))],
                                                    [lambda s: node(s, "PkgTest::Node", "PkgTest::Node0", [])]),
                                     lambda s: node(s, "PkgTest::Leaf", "PkgTest::Leaf0", [])]),
    }
    n = 0
    for label, (name, recs, objects) in seeds.items():
        for compress in (False, True):
            for sized in (True, False):
                data = package(name, recs, objects, compress, sized)
                path = os.path.join(out, "package-%s-%s-%s" % (label, "z" if compress else "raw", "sized" if sized else "direct"))
                with open(path, "wb") as f:
                    f.write(data)
                n += 1
    print("%d package seeds in %s" % (n, out))


if __name__ == "__main__":
    main()
