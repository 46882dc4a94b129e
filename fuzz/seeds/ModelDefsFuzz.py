#!/usr/bin/env python3
"""Writes the seeds of the ModelDefsFuzz target: small model definition files
of every statement, entry and flag word, and a few that fail.

ModelDefsFuzz.py FOLDER
"""
import os
import sys

SEEDS = [
    b'model "oak" {\n vertical_offset -2.5\n ground_shadow 1 +3\n model "oak.mdl"\n import {\n'
    b'  transparent lightmap_static source "Source/oak.fbx" anim_keyframe_offset 7.9 scale 0.5\n'
    b'  rotate 90 -45 0.25 lightmap_scale 2 remap bark bark_wet\n'
    b'  anim sway { fps 24 frames 2.9 -1.5 loop 1 }\n'
    b'  material bark { invisible nocollision no_decals bothsided noshadow no_raycast navskip nonwalkable }\n'
    b' }\n}\nmodel pine { }\n',
    b'model a { } model a { vertical_offset 1 }\n',
    b'/* comment */ model \'c\' { import { material m { no_collision nodecals both_sided no_shadow noraycast'
    b' nav_skip navblock non_walkable nav_block } } }\n',
    b'Model x { }\n',
    b'model x { ground_shadow 1 }\n',
    b'model x { model 5 }\n',
    b'model x { import { anim { } } }\n',
]


def main():
    out = sys.argv[1]
    for i, seed in enumerate(SEEDS):
        with open(os.path.join(out, "seed%d.mdef" % i), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
