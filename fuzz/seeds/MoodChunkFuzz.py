#!/usr/bin/env python3
"""Writes the seeds of the MoodChunkFuzz target: the compressed audio files of
KwlFileFuzz (its hand-made ones and the encoder's), and each encoder-made file
once more with a header whose total claims 2^64 - 1 frames, a length no
64-bit frame count holds.

MoodChunkFuzz.py FOLDER
"""
import os
import shutil
import subprocess
import sys

TOTAL_AT = 24


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([sys.executable, os.path.join(here, "KwlFileFuzz.py"), folder], check=True)
    encoded = os.path.join(here, "KwlFileFuzz")
    for name in sorted(os.listdir(encoded)):
        shutil.copy(os.path.join(encoded, name), os.path.join(folder, name))
        with open(os.path.join(encoded, name), "rb") as source:
            data = bytearray(source.read())
        data[TOTAL_AT:TOTAL_AT + 8] = b"\xff" * 8
        with open(os.path.join(folder, "endless_" + name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
