#!/usr/bin/env python3
"""Writes the seeds of the DecalStoreFuzz target: map info packages with
decals placed on the target's own walls, and copies with one hostile record
each, made by the target itself (run with DECAL_FUZZ_WRITE_SEEDS naming the
folder) so that they hold the packages exactly as the engine saves them. The
target lies beside the seed folder in the fuzz build folder; the emulator
that runs it, if any, is named in that folder's runner.txt.

DecalStoreFuzz.py FOLDER
"""
import os
import subprocess
import sys


def main():
    out = os.path.abspath(sys.argv[1])
    build = os.path.dirname(out)
    target = os.path.join(build, "DecalStoreFuzz")
    runner_file = os.path.join(build, "runner.txt")
    runner = []
    if os.path.exists(runner_file):
        with open(runner_file) as f:
            runner = f.read().split()
    env = dict(os.environ, DECAL_FUZZ_WRITE_SEEDS=out)
    result = subprocess.run(runner + [target], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace"))
        sys.exit("DecalStoreFuzz.py: the target wrote no seeds")


if __name__ == "__main__":
    main()
