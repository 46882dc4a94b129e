#!/usr/bin/env python3
"""Writes the seeds of the VfsFindFuzz target: a flags byte (bit 0: two
mounts), then a wildcard pattern and entry names, one per line: the plugin
scripts with their folder entries, nested folders, names in both mounts,
'?' against short and long names, the empty pattern, and patterns written
with backslashes or a leading "./", and names and patterns ending in '.'.

VfsFindFuzz.py FOLDER
"""
import os
import sys

ONE_MOUNT = b"\x00"
TWO_MOUNTS = b"\x01"

SEEDS = {
    "plugin-scripts": (ONE_MOUNT, "Plugins/*.script", [
        "Plugins/", "Plugins/Brush/", "Plugins/Brush/BrushBuilder.script", "Plugins/Brush/Circle.script",
        "Plugins/InitPlugins.script", "Plugins/Lib/_native.script", "Plugins/readme.txt", "Other/x.script"]),
    "two-mounts": (TWO_MOUNTS, "textures/*.tga", [
        "textures/a.tga", "textures/b.tga", "textures/a.tga", "textures/c.TGA", "textures/sub/d.tga",
        "textures\\e.tga"]),
    "question-marks": (ONE_MOUNT, "a?c", ["abc", "ac", "abbc", "a/c", "a?c"]),
    "nested-folders": (ONE_MOUNT, "maps/*/*.map", [
        "maps/e1/m1.map", "maps/m2.map", "maps/e1/sub/m3.map", "maps/e2/", "maps/e2/m4.map"]),
    "empty-pattern": (ONE_MOUNT, "", ["", "a", "/"]),
    "backslash-pattern": (ONE_MOUNT, "Plugins\\*.script", ["Plugins/a.script", "Plugins\\a.script"]),
    "dot-slash-pattern": (TWO_MOUNTS, "./Plugins/*.script", ["Plugins/a.script", "./Plugins/b.script"]),
    "many-stars": (ONE_MOUNT, "*a*b*?c**", ["aabbcc", "abc", "xaybzzc", "ab/c/dc", "cba"]),
    "plain-folder": (TWO_MOUNTS, "sounds/ambient/wind?.wav", [
        "sounds/ambient/wind1.wav", "sounds/ambient/wind22.wav", "sounds/ambient/old/wind3.wav",
        "sounds/ambient/wind4.wav"]),
    "trailing-dot": (TWO_MOUNTS, "docs/*A*.", ["docs/.A*A*.", "docs/.", "docs/", "docs/x/A.", "docs/A"]),
}


def main():
    out = sys.argv[1]
    for name, (flags, pattern, names) in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(flags + "\n".join([pattern] + names).encode())


if __name__ == "__main__":
    main()
