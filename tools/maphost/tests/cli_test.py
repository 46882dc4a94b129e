#!/usr/bin/env python3
"""maphost run as a user runs it: a fixture written and rendered, a missing
map, and bad arguments.

  cli_test.py --runner "<emulator prefix or empty>" --exe <maphost>

Runs in a fresh folder. Where no OpenGL context can be made (exit 3 with
"no OpenGL: " on standard error) the rendering cases are skipped.
"""
import argparse
import os
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest

RUN_TIMEOUT = 600
USAGE_START = "usage: maphost [--size WxH]"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", head[16:24])


class MapHostCli(unittest.TestCase):
    runner = []
    exe = None

    def run_maphost(self, *args):
        return subprocess.run(self.runner + [self.exe, *args], cwd=self.folder, capture_output=True, text=True,
                              timeout=RUN_TIMEOUT, stdin=subprocess.DEVNULL)

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.folder = self.temp.name

    def tearDown(self):
        self.temp.cleanup()

    def test_fixture_renders_with_one_probe(self):
        written = self.run_maphost("--write-fixture", "room", "r.cmap")
        self.assertEqual(written.returncode, 0, written.stderr)
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "r.cmap")))
        run = self.run_maphost("--size", "64x48", "--frames", "3", "--png", "out.png", "--probe", "32,24", "r.cmap")
        if run.returncode == 3 and "no OpenGL: " in run.stderr:
            self.skipTest(run.stderr.strip())
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(png_size(os.path.join(self.folder, "out.png")), (64, 48))
        probes = [line for line in run.stdout.splitlines() if line.startswith("probe ")]
        self.assertEqual(probes, ["probe 32 24 255 0 0 255"], "the red wall, drawn with the fixture materials")

    def test_missing_map_exits_1_with_the_runtimes_line(self):
        run = self.run_maphost("absent.cmap")
        if run.returncode == 3 and "no OpenGL: " in run.stderr:
            self.skipTest(run.stderr.strip())
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("failed to open mapfile `absent.cmap'", run.stderr)

    def test_bad_arguments_exit_2_with_the_usage_line(self):
        for args in (["--camera", "1,2", "r.cmap"], [], ["--size", "64", "r.cmap"], ["--write-fixture", "hall", "h.cmap"]):
            run = self.run_maphost(*args)
            self.assertEqual(run.returncode, 2, args)
            self.assertIn(USAGE_START, run.stderr, args)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", default="")
    parser.add_argument("--exe", required=True)
    args, rest = parser.parse_known_args()
    MapHostCli.runner = shlex.split(args.runner)
    MapHostCli.exe = os.path.abspath(args.exe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
