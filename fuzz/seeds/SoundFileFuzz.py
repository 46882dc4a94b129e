#!/usr/bin/env python3
"""Writes the seeds of the SoundFileFuzz target: short WAV files that sox
makes in every kind the reader takes (when sox is installed), and hand-made
headers: extensible formats, "slnt" chunks, odd and unknown chunks, a data
chunk before "fmt ", IMA ADPCM blocks, 8-bit and multi-channel data.

SoundFileFuzz.py FOLDER
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SUBFORMAT_TAIL = bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])

SOX_KINDS = [
    ("sox16", "-r 22050 -c 2 -b 16"),
    ("sox24", "-r 22050 -c 2 -b 24"),
    ("sox24pcm", "-r 22050 -c 2 -b 24 -t wavpcm"),
    ("sox8", "-r 22050 -c 2 -b 8 -e unsigned-integer"),
    ("soxfloat", "-r 22050 -c 2 -b 32 -e floating-point"),
    ("soxima1", "-r 22050 -c 1 -e ima-adpcm"),
    ("soxima2", "-r 22050 -c 2 -e ima-adpcm"),
]


def chunk(cid, body, size=None):
    return cid + struct.pack("<I", len(body) if size is None else size) + body


def riff(chunks, size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if size is None else size) + body


def fmt(tag, channels, rate, bits, block_align=None, extra=None):
    block_align = block_align if block_align is not None else channels * max(bits // 8, 1)
    block_align &= 0xFFFF
    body = struct.pack("<HHIIHH", tag, channels, rate, (rate * block_align) & 0xFFFFFFFF, block_align, bits)
    if extra is not None:
        body += struct.pack("<H", len(extra)) + extra
    return chunk(b"fmt ", body)


def extensible(sub, channels, rate, bits):
    extension = struct.pack("<HI", bits, 3) + bytes([sub]) + SUBFORMAT_TAIL[:15]
    return fmt(0xFFFE, channels, rate, bits, extra=extension)


def samples16(values):
    return b"".join(struct.pack("<h", v) for v in values)


def sine(n, period=23.0, amplitude=12000):
    return [int(amplitude * math.sin(2 * math.pi * i / period)) for i in range(n)]


def ima_block(channels, block_align):
    # Headers (predictor, index, reserved), then groups of codes.
    header = b"".join(struct.pack("<hBB", 1000 * c, 10 + c, 0) for c in range(channels))
    codes = bytes((i * 37 + 11) & 0xFF for i in range(block_align - len(header)))
    return header + codes


def hand_made():
    data = chunk(b"data", samples16(sine(64)))
    yield "plain16", riff([fmt(1, 2, 22050, 16), data])
    yield "mono8", riff([fmt(1, 1, 8000, 8), chunk(b"data", bytes(range(0, 256, 3)))])
    yield "float", riff([fmt(3, 1, 48000, 32), chunk(b"data", b"".join(struct.pack("<f", s / 16000.0) for s in sine(40)))])
    yield "pcm24", riff([fmt(1, 3, 96000, 24), chunk(b"data", bytes(range(90)))])
    yield "extfloat", riff([extensible(3, 2, 44100, 32), chunk(b"data", bytes(64))])
    yield "extpcm", riff([extensible(1, 6, 44100, 16), chunk(b"fact", b"\x10\0\0\0"), chunk(b"data", bytes(96))])
    yield "slnt", riff([fmt(1, 2, 22050, 16), data, chunk(b"slnt", struct.pack("<I", 1000)), data])
    yield "slnthuge", riff([fmt(1, 1, 768000, 16), chunk(b"slnt", struct.pack("<I", 0xFFFFFFFF))])
    yield "slntshort", riff([fmt(1, 2, 22050, 16), chunk(b"slnt", b"\x05\0\0")])
    yield "oddlist", riff([chunk(b"LIST", b"abcde"), fmt(1, 2, 22050, 16), chunk(b"junk", b"xyz"), data])
    yield "databeforefmt", riff([data, fmt(1, 2, 22050, 16), data])
    yield "riffshort", riff([fmt(1, 2, 22050, 16), data], size=30)
    yield "rifflong", riff([fmt(1, 2, 22050, 16), data], size=100000)
    yield "partialframe", riff([fmt(1, 2, 22050, 16), chunk(b"data", bytes(10)), data])
    yield "fmt20", riff([fmt(1, 2, 22050, 16, extra=b"\xAB\xCD"), data])
    yield "manychannels", riff([fmt(1, 65535, 44100, 16), chunk(b"data", bytes(16), size=0xFFFFFFF0)], size=0xFFFFFFFF)
    for channels, block_align in ((1, 256), (2, 512), (2, 20), (3, 36), (2, 8)):
        blocks = b"".join(ima_block(channels, block_align) for _ in range(3))
        frames = (block_align - 4 * channels) * 2 // channels + 1
        yield "ima%d_%d" % (channels, block_align), riff(
            [fmt(0x11, channels, 22050, 4, block_align=block_align, extra=struct.pack("<H", frames)),
             chunk(b"data", blocks)])


def sox_made(out):
    if shutil.which("sox") is None:
        return
    with tempfile.TemporaryDirectory() as scratch:
        for name, options in SOX_KINDS:
            path = os.path.join(scratch, name + ".wav")
            command = ["sox", "-n"] + options.split() + [path, "synth", "0.02", "sine", "440"]
            if subprocess.run(command, stderr=subprocess.DEVNULL).returncode == 0:
                shutil.copy(path, os.path.join(out, name))


def main():
    out = sys.argv[1]
    for name, data in hand_made():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    sox_made(out)


if __name__ == "__main__":
    main()
