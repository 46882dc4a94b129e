#!/usr/bin/env python3
"""Compares the engine's SHA-512 with the system's sha512sum on random files.

Usage: sha512sum_check.py CORE_TESTS RUNNER_FILE

Writes files of sizes around the padding boundaries and a few larger ones,
lists their digests with sha512sum, and runs the Sha512File test of
CORE_TESTS (through the emulator named in RUNNER_FILE, if any) against that
list. Fails unless the test ran and passed.
"""
import os
import random
import re
import shlex
import subprocess
import sys
import tempfile

SIZES = [0, 1, 3, 111, 112, 113, 119, 127, 128, 129, 255, 256, 257, 1000, 65553, 300007]


def main():
    tests, runner_file = sys.argv[1], sys.argv[2]
    with open(runner_file) as f:
        runner = shlex.split(f.read())
    rng = random.Random(0x5A512)
    with tempfile.TemporaryDirectory(prefix="sha512sum_check_") as folder:
        paths = []
        for i, size in enumerate(SIZES + [rng.randrange(1, 20000) for _ in range(8)]):
            path = os.path.join(folder, "file%02d.bin" % i)
            with open(path, "wb") as f:
                f.write(bytes(rng.getrandbits(8) for _ in range(size)))
            paths.append(path)
        sums = subprocess.run(["sha512sum", "--"] + paths, check=True, capture_output=True, text=True).stdout
        manifest = os.path.join(folder, "manifest.txt")
        with open(manifest, "w") as f:
            f.write(sums)

        env = dict(os.environ, ENGINE_SHA512_MANIFEST=manifest)
        run = subprocess.run(runner + [tests, "--gtest_filter=Sha512File.*"], env=env, capture_output=True, text=True)
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr)
        if run.returncode != 0:
            return 1
        if "SKIPPED" in run.stdout or not re.search(r"\[  PASSED  \] 1 test\.", run.stdout):
            print("sha512sum_check: the comparison did not run")
            return 1
    print("sha512sum_check: %d files agree with sha512sum" % len(paths))
    return 0


if __name__ == "__main__":
    sys.exit(main())
