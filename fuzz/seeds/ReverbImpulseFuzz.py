#!/usr/bin/env python3
"""Writes the seeds of the ReverbImpulseFuzz target: the sound files of the
SoundFileFuzz seeds, each behind the byte that picks the 44100 Hz rate.

ReverbImpulseFuzz.py FOLDER
"""
import os
import subprocess
import sys
import tempfile


def main():
    out = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as sounds:
        subprocess.run([sys.executable, os.path.join(here, "SoundFileFuzz.py"), sounds], check=True)
        for name in os.listdir(sounds):
            with open(os.path.join(sounds, name), "rb") as source:
                body = source.read()
            with open(os.path.join(out, name), "wb") as seed:
                seed.write(b"\x01" + body)


if __name__ == "__main__":
    main()
