#!/usr/bin/env python3
"""Writes the ZIP archives that the archive reader's tests open.

zip_fixtures.py FOLDER

For each archive NAME it writes NAME.zip, NAME.names (the entry names in
central-directory order, one per line) and NAME.expected/INDEX (the bytes of
entry INDEX as Python's zipfile or this script's own encoder made them).
Archives that Python's zipfile cannot write (zip64 end records on small
data, traditional encryption) are put together here record by record.
When Info-ZIP's zip, unzip and zipinfo are installed, archives made by zip
join them (names "infozip-*"), their manifests taken from zipinfo and unzip -p,
and the expected bytes of the archives written here that unzip reads are
unzip -p's output too.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

DOS_TIME = (2021, 6, 15, 13, 45, 30)


def dos_time_date(t=DOS_TIME):
    year, month, day, hour, minute, second = t
    return (hour << 11) | (minute << 5) | (second // 2), ((year - 1980) << 9) | (month << 5) | day


def sample_files(seed):
    rnd = random.Random(seed)
    text = "".join("line %d of the sample text, with some repetition\n" % i for i in range(6000)).encode()
    return [
        ("readme.txt", b"Hello from the archive.\n"),
        ("data/random.bin", bytes(rnd.getrandbits(8) for _ in range(20000))),
        ("empty.txt", b""),
        ("big/text.txt", text),
    ]


def write_manifest(folder, name, entries):
    """entries: (name, bytes) in central-directory order."""
    with open(os.path.join(folder, name + ".names"), "w", encoding="utf-8") as out:
        for entry_name, _ in entries:
            out.write(entry_name + "\n")
    expected = os.path.join(folder, name + ".expected")
    os.makedirs(expected, exist_ok=True)
    for index, (_, data) in enumerate(entries):
        with open(os.path.join(expected, str(index)), "wb") as out:
            out.write(data)


def zipfile_archive(path, files, compression, comment=b""):
    with zipfile.ZipFile(path, "w", compression=compression) as zf:
        for name, data in files:
            info = zipfile.ZipInfo(name, DOS_TIME)
            info.compress_type = compression
            zf.writestr(info, data)
        zf.comment = comment


# Traditional PKWARE encryption (APPNOTE 6.1).
CRC_TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    CRC_TABLE.append(c)


class ZipCrypto:
    def __init__(self, password):
        self.keys = [0x12345678, 0x23456789, 0x34567890]
        for b in password:
            self.update(b)

    def update(self, p):
        k = self.keys
        k[0] = (k[0] >> 8) ^ CRC_TABLE[(k[0] ^ p) & 0xFF]
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = (k[2] >> 8) ^ CRC_TABLE[(k[2] ^ (k[1] >> 24)) & 0xFF]

    def encrypt(self, data):
        out = bytearray()
        for p in data:
            t = (self.keys[2] | 2) & 0xFFFF
            out.append(p ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            self.update(p)
        return bytes(out)


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class RawEntry:
    def __init__(self, name, data, method=0, password=None, descriptor=False, zip64=False, seed=1):
        self.name = name.encode()
        self.plain = data
        self.method = method
        self.crc = zlib.crc32(data)
        self.time, self.date = dos_time_date()
        self.flags = 0
        body = raw_deflate(data) if method == 8 else data
        if password is not None:
            self.flags |= 1
            if descriptor:
                self.flags |= 8
            check = (self.time >> 8) if descriptor else (self.crc >> 24)
            header = bytes(random.Random(seed).getrandbits(8) for _ in range(11)) + bytes([check & 0xFF])
            crypto = ZipCrypto(password)
            body = crypto.encrypt(header) + crypto.encrypt(body)
        elif descriptor:
            self.flags |= 8
        self.body = body
        self.descriptor = descriptor
        self.zip64 = zip64


def raw_archive(entries, zip64_end=False, comment=b""):
    """Local headers, data and central directory laid out record by record."""
    out = bytearray()
    central = bytearray()
    for e in entries:
        offset = len(out)
        csize, usize = len(e.body), len(e.plain)
        unknown = struct.pack("<HH4s", 0x5455, 4, b"time")     # a block the reader skips
        if e.zip64:
            local_extra = unknown + struct.pack("<HHQQ", 1, 16, usize, csize)
            central_extra = unknown + struct.pack("<HHQQQI", 1, 28, usize, csize, offset, 0)
            sizes = (0xFFFFFFFF, 0xFFFFFFFF)
            central_offset = 0xFFFFFFFF
        else:
            local_extra = central_extra = unknown
            sizes = (csize, usize)
            central_offset = offset
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45 if e.zip64 else 20, e.flags, e.method, e.time, e.date,
                           e.crc, sizes[0], sizes[1], len(e.name), len(local_extra))
        out += e.name + local_extra + e.body
        if e.descriptor:
            out += struct.pack("<IIII", 0x08074B50, e.crc, csize, usize)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45 if e.zip64 else 20, 45 if e.zip64 else 20,
                               e.flags, e.method, e.time, e.date, e.crc, sizes[0], sizes[1], len(e.name),
                               len(central_extra), 0, 0, 0, 0, central_offset)
        central += e.name + central_extra
    start = len(out)
    out += central
    if zip64_end:
        record = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(entries), len(entries), len(central), start)
        out += struct.pack("<IIQI", 0x07064B50, 0, record, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, len(comment))
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), start,
                           len(comment))
    return bytes(out) + comment


PLUGIN_NAMES = [
    "Plugins/", "Plugins/Brush/", "Plugins/Brush/BrushBuilder.script", "Plugins/Brush/Circle.script",
    "Plugins/Brush/Cube.script", "Plugins/Brush/Cylinder.script", "Plugins/Brush/Sphere.script",
    "Plugins/Brush/Stairs.script", "Plugins/Brush/Torus.script", "Plugins/InitPlugins.script", "Plugins/readme.txt",
    "Plugins/Tools/", "Plugins/Tools/Align.script", "Plugins/Tools/Measure.script", "Plugins/Tools/Mirror.script",
    "Plugins/Tools/Snap.script", "Plugins/Lib/", "Plugins/Lib/Math.script", "Plugins/Lib/Strings.script",
    "Plugins/Lib/Vector.script", "Plugins/Lib/_native.script",
]


def plugin_files():
    return [(name, b"" if name.endswith("/") else ("// %s\n" % name).encode() * 40) for name in PLUGIN_NAMES]


def main(folder):
    os.makedirs(folder, exist_ok=True)
    files = sample_files(7)

    def path(name):
        return os.path.join(folder, name)

    zipfile_archive(path("stored.zip"), files, zipfile.ZIP_STORED)
    write_manifest(folder, "stored", files)
    zipfile_archive(path("deflated.zip"), files, zipfile.ZIP_DEFLATED)
    write_manifest(folder, "deflated", files)

    folders = [("Plugins/", b""), ("Plugins/Brush/", b""), ("Plugins/Brush/Circle.script", b"circle"),
               ("Plugins/Lib/", b""), ("Plugins/Lib/_native.script", b"native")]
    zipfile_archive(path("folders.zip"), folders, zipfile.ZIP_DEFLATED)
    write_manifest(folder, "folders", folders)

    plugins = plugin_files()
    zipfile_archive(path("plugins.zip"), plugins, zipfile.ZIP_DEFLATED)
    write_manifest(folder, "plugins", plugins)

    zipfile_archive(path("comment.zip"), files[:2], zipfile.ZIP_DEFLATED, comment=b"c" * 65535)
    write_manifest(folder, "comment", files[:2])

    # Bytes before the archive; the tests open it from offset 1000.
    zipfile_archive(path("inner.tmp"), files, zipfile.ZIP_DEFLATED)
    with open(path("inner.tmp"), "rb") as f:
        inner = f.read()
    os.remove(path("inner.tmp"))
    with open(path("prefixed.zip"), "wb") as f:
        f.write(b"\xAA" * 1000 + inner)
    write_manifest(folder, "prefixed", files)

    # The end record 65,558 bytes before the end still opens; one byte further does not.
    with open(path("far-end-ok.zip"), "wb") as f:
        f.write(inner + b"\0" * (65558 - 22))
    write_manifest(folder, "far-end-ok", files)
    with open(path("far-end-bad.zip"), "wb") as f:
        f.write(inner + b"\0" * (65558 - 22 + 1))

    zip64 = [RawEntry("stored64.txt", files[0][1], zip64=True),
             RawEntry("deflated64.txt", files[3][1], method=8, zip64=True),
             RawEntry("plain.bin", files[1][1], method=8)]
    with open(path("zip64.zip"), "wb") as f:
        f.write(raw_archive(zip64, zip64_end=True))
    write_manifest(folder, "zip64", [(e.name.decode(), e.plain) for e in zip64])

    encrypted = [RawEntry("secret.txt", b"the stored secret\n" * 20, password=b"secret", seed=3),
                 RawEntry("deflated-secret.txt", files[3][1], method=8, password=b"secret", descriptor=True, seed=4)]
    with open(path("encrypted.zip"), "wb") as f:
        f.write(raw_archive(encrypted))
    write_manifest(folder, "encrypted", [(e.name.decode(), e.plain) for e in encrypted])
    no_password = [RawEntry("open.txt", b"empty password\n", method=8, password=b"", seed=5)]
    with open(path("empty-password.zip"), "wb") as f:
        f.write(raw_archive(no_password))
    write_manifest(folder, "empty-password", [(e.name.decode(), e.plain) for e in no_password])

    # A name met twice: the later record's values at the first one's place.
    with zipfile.ZipFile(path("duplicates.zip"), "w", compression=zipfile.ZIP_DEFLATED) as zf:
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            zf.writestr("a.txt", b"first")
            zf.writestr("b.txt", b"bee")
            zf.writestr("a.txt", b"second")

    # The central directory's CRC-32 of the first entry is wrong.
    crc_files = [("checked.txt", files[3][1]), ("fine.txt", b"fine")]
    zipfile_archive(path("bad-crc.zip"), crc_files, zipfile.ZIP_DEFLATED)
    with open(path("bad-crc.zip"), "rb") as f:
        data = bytearray(f.read())
    central = data.find(b"PK\x01\x02")
    data[central + 16] ^= 0x01
    with open(path("bad-crc.zip"), "wb") as f:
        f.write(data)

    methods = []
    with zipfile.ZipFile(path("methods.zip"), "w") as zf:
        for name, method in (("bzip2.txt", zipfile.ZIP_BZIP2), ("lzma.txt", zipfile.ZIP_LZMA),
                             ("stored.txt", zipfile.ZIP_STORED)):
            zf.writestr(zipfile.ZipInfo(name, DOS_TIME), b"method test " + name.encode(), compress_type=method)
            methods.append((name, b"method test " + name.encode()))
    write_manifest(folder, "methods", methods)

    if shutil.which("unzip"):
        for name, password in (("stored", None), ("deflated", None), ("folders", None), ("plugins", None),
                               ("comment", None), ("zip64", None), ("encrypted", "secret")):
            expect_unzip(folder, name, password)
    if shutil.which("zip") and shutil.which("unzip") and shutil.which("zipinfo"):
        infozip_archives(folder, files)


def unzip_bytes(archive, entry, password=None):
    command = ["unzip", "-p"] + (["-P", password] if password else []) + [archive, entry]
    return subprocess.run(command, check=True, capture_output=True).stdout


def expect_unzip(folder, name, password=None):
    """Replaces the expected bytes of each entry with unzip -p's."""
    archive = os.path.join(folder, name + ".zip")
    with open(os.path.join(folder, name + ".names"), encoding="utf-8") as f:
        names = f.read().splitlines()
    for index, entry in enumerate(names):
        if not entry.endswith("/"):
            with open(os.path.join(folder, name + ".expected", str(index)), "wb") as out:
                out.write(unzip_bytes(archive, entry, password))


def unzip_manifest(folder, name, password=None):
    """The manifest of an archive as Info-ZIP reads it: names in central-directory
    order from zipinfo, each entry's bytes from unzip -p (none for a folder)."""
    archive = os.path.join(folder, name + ".zip")
    listing = subprocess.run(["zipinfo", "-1", archive], check=True, capture_output=True).stdout
    entries = []
    for entry in listing.decode("utf-8").splitlines():
        if entry.endswith("/"):
            entries.append((entry, b""))
            continue
        entries.append((entry, unzip_bytes(archive, entry, password)))
    write_manifest(folder, name, entries)


def infozip_archives(folder, files):
    """Archives made by Info-ZIP's zip, with unzip -p's output as the expected bytes."""
    source = os.path.join(folder, "infozip-source")
    for name, data in files:
        os.makedirs(os.path.dirname(os.path.join(source, name)) or source, exist_ok=True)
        with open(os.path.join(source, name), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(source, "empty-folder"), exist_ok=True)
    names = [name for name, _ in files]

    def zip_into(name, options, inputs=names):
        archive = os.path.abspath(os.path.join(folder, name + ".zip"))
        subprocess.run(["zip", "-q", "-X"] + options + [archive] + inputs, cwd=source, check=True)
        return archive

    zip_into("infozip-stored", ["-0"])
    unzip_manifest(folder, "infozip-stored")
    zip_into("infozip-deflated", ["-9"])
    unzip_manifest(folder, "infozip-deflated")
    # Recursive: folder entries of their own beside the files.
    zip_into("infozip-folders", ["-r"], ["."])
    unzip_manifest(folder, "infozip-folders")
    zip_into("infozip-zip64", ["-fz"])
    unzip_manifest(folder, "infozip-zip64")
    zip_into("infozip-encrypted", ["-P", "secret"])
    unzip_manifest(folder, "infozip-encrypted", password="secret")

    # zip caps the comments it takes, so the longest one is set in the end
    # record afterwards.
    archive = zip_into("infozip-comment", [])
    with open(archive, "r+b") as f:
        f.seek(-2, os.SEEK_END)
        f.write(struct.pack("<H", 65535) + b"c" * 65535)
    unzip_manifest(folder, "infozip-comment")

    # Bytes before the archive, offsets adjusted by zip -A to count from the
    # file's start.
    archive = zip_into("infozip-prefixed", [])
    with open(archive, "rb") as f:
        inner = f.read()
    with open(archive, "wb") as f:
        f.write(b"\x7fELF stub " * 100 + inner)
    subprocess.run(["zip", "-q", "-A", archive], check=True)
    unzip_manifest(folder, "infozip-prefixed")
    shutil.rmtree(source)


if __name__ == "__main__":
    main(sys.argv[1])
