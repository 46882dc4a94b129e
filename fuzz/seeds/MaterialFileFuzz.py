#!/usr/bin/env python3
"""Writes the seeds of the MaterialFileFuzz target: the definition fixtures of
the material tests and small files of every statement and failure, each
behind the target's control byte (bits 0-1 global defines, bit 2 load twice,
bit 3 clear).

MaterialFileFuzz.py FOLDER
"""
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FIXTURES = os.path.join(ROOT, "engine", "resources", "tests", "materials")

SMALL = [
    b'include "a.mat"\nmaterial m : from_a { nocull }\n',
    b'include "fuzz/a.mat"\ninclude "b.mat"\n',
    b'include "main.mat"\n',
    b'include "missing.mat"\n',
    b'material image { editor color } material \'c\' : image { shiny bright }\n',
    b'material m { define "B" define "A=" define "A" world_dynamic_light " X=1 " }\n',
    b'material m { reflect_normalized -2 1 0.5 1 reflect_unit 2.9 -1.5 emissive 1 2 3 0.5 }\n',
    b'material m { constant c 1 2 constant d - } material n { constant c }\n',
    b'material m { unit 16 "t" }\nmaterial m { unit 3 "*lightmap1" unit 0 "*lightmap" unit 2 "*shadowmap" }\n',
    b'material m { blend mod2x draw_buffer_mask 4294967297 time t 1 0 variable rcp_resolution }\n',
    b'material m { foliage { distance 5 plant { model "m" chance 25 75 slope 60 30 angles 1 2 3 } } }\n',
    b'texture t { cube + x a cube - X b cube +y c cube -y d cube + z e cube -z f nofilter }\n',
    b'texture u : t { alphasource "alpha" clamp nomips }\ntexture v : w { }\n',
    b'Material x { }\n7\n#\n',
    b'material a {\n  nocull\n',
    b'material a { emissive 1 2 x 4 }\n',
    b'texture t { cube * x f }\n',
    b'/* comment */ // line\nmaterial "quoted name" { }\n',
]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = []
    for name in sorted(os.listdir(FIXTURES)):
        with open(os.path.join(FIXTURES, name), "rb") as f:
            seeds.append(f.read())
    seeds += SMALL
    for index, text in enumerate(seeds):
        control = index % 16
        with open(os.path.join(folder, "seed-%02d" % index), "wb") as f:
            f.write(bytes([control]) + text)


if __name__ == "__main__":
    main()
