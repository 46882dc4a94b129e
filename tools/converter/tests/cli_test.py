#!/usr/bin/env python3
"""brushport run as a user runs it: exit codes, standard output and standard
error for a table of command lines.

  cli_test.py --runner "<emulator prefix or empty>" --exe <brushport> --sample <room.t3d>

The sample map is copied into a fresh folder for every case, so a run that
writes beside its input never touches the source tree, and the cases that must
not write anything are checked for it.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

BANNER = "brushport 0.5\n"
# A guard against a hung run only: an emulated, sanitized converter on a
# loaded machine has taken over a minute for the sample room.
RUN_TIMEOUT = 600

USAGE = (
    "usage: brushport [args] <inputfile.t3d> [tex_folder]\n"
    "args:\n"
    "\t-m or --movers            ... export movers as well\n"
    "\t-s or --scale n           ... specify prescale before CSG\n"
    "\t-p or --post-scale n      ... specify postscale before export\n"
    "\t-x or --material-prefix s ... specify custom material prefix for export\n"
    "\n"
    "creates outputfile.obj and outputfile.mtl in the path relative to inputfile\n"
    "if you want precise uvs, put all textures in pcx/png format into t3d_tex folder in cwd\n"
    "(custom tex folder can be specified as optional second argument)\n"
)

MAP = "{map}"  # stands for the path of the copied sample map

# A conversion prints the lines logged while it runs and then its time.
CONVERTED = "..."
EXPORTED = re.compile(r"\nexported in \d+ msec\n\Z")
# A missing input fails the import; nothing is written.
UNREADABLE = "failed to convert {map}\n"


def input_block(source, textures="", prefix="", prescale="1", postscale="1"):
    return (
        "input:\n"
        f"\tsource: {source}\n"
        f"\ttexture folder: {textures}\n"
        f"\tmaterial prefix: {prefix}\n"
        f"\tprescale: {prescale}\n"
        f"\tpostscale: {postscale}\n"
    )


# name, arguments, exit code, standard output, standard error, whether it may write files.
# A standard output ending in "..." is a prefix.
CASES = [
    ("no arguments", [], 0, BANNER + USAGE, "", False),
    ("options without input", ["-m", "-s", "2"], 0, BANNER + USAGE, "", False),
    ("zero prescale", ["-s", "0", MAP], 2, BANNER, "invalid prescale: 0\n", False),
    ("negative prescale", ["--scale", "-1", MAP], 2, BANNER, "invalid prescale: -1\n", False),
    ("prescale no number", ["-s", "abc", MAP], 2, BANNER, "invalid prescale: 0\n", False),
    ("prescale before postscale", ["-p", "0", "-s", "0", MAP], 2, BANNER, "invalid prescale: 0\n", False),
    ("prescale before missing input", ["-s", "0"], 2, BANNER, "invalid prescale: 0\n", False),
    ("negative postscale", ["-p", "-1", MAP], 3, BANNER, "invalid postscale: -1\n", False),
    ("zero postscale", ["--post-scale", "0", MAP], 3, BANNER, "invalid postscale: 0\n", False),
    ("unknown argument", ["--debug"], 0, BANNER + USAGE, "warning: unknown argument: --debug\n", False),
    ("plain input", [MAP], 0, BANNER + input_block(MAP) + CONVERTED, "", True),
    ("movers", ["-m", MAP], 0, BANNER + input_block(MAP) + CONVERTED, "", True),
    ("prescale", ["-s", "2.5", MAP], 0, BANNER + input_block(MAP, prescale="2.5") + CONVERTED, "", True),
    ("postscale", ["--post-scale", "0.0246", MAP], 0,
     BANNER + input_block(MAP, postscale="0.0246") + CONVERTED, "", True),
    ("material prefix", ["-x", "room_", MAP], 0, BANNER + input_block(MAP, prefix="room_") + CONVERTED, "", True),
    ("empty material prefix", ["-x", "", MAP], 0, BANNER + input_block(MAP) + CONVERTED, "", True),
    ("texture folder", [MAP, "t3d_tex"], 0, BANNER + input_block(MAP, textures="t3d_tex") + CONVERTED, "", True),
    ("every option", ["--movers", "--scale", "2", "--post-scale", "0.5", "--material-prefix", "x_", MAP, "tex"], 0,
     BANNER + input_block(MAP, "tex", "x_", "2", "0.5") + CONVERTED, "", True),
    ("value option last", [MAP, "-s"], 0, BANNER + input_block(MAP) + CONVERTED, "", True),
    ("unknown argument with input", ["--debug", MAP], 0,
     BANNER + input_block(MAP) + CONVERTED, "warning: unknown argument: --debug\n", True),
    ("missing input", ["absent.t3d"], 4, BANNER + input_block("absent.t3d") + CONVERTED,
     UNREADABLE.format(map="absent.t3d"), False),
]


class BrushportOverwrite(unittest.TestCase):
    """Outputs that name the input: exit 1, nothing changed."""
    runner = []
    exe = ""

    def run_in(self, folder, args):
        return subprocess.run(self.runner + [self.exe] + args, cwd=folder, capture_output=True,
                              timeout=RUN_TIMEOUT)

    def snapshot(self, folder):
        state = {}
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            info = os.lstat(path)
            with open(path, "rb") as f:
                state[name] = (f.read(), info.st_mtime_ns)
        return state

    def test_outputs_naming_the_input(self):
        # argument, the file it names, a link to it, the output named in the message
        cases = [("scene.obj", "scene.obj", None, "scene.obj"), ("scene.mtl", "scene.mtl", None, "scene.mtl"),
                 ("./scene.obj", "scene.obj", None, "scene.obj"), ("scene.t3d", "scene.t3d", "scene.obj", "scene.obj")]
        for arg, file_name, link, output in cases:
            with self.subTest(arg), tempfile.TemporaryDirectory() as folder:
                with open(os.path.join(folder, file_name), "wb") as f:
                    f.write(b"v 1 2 3\n")
                if link:
                    os.symlink(file_name, os.path.join(folder, link))
                before = self.snapshot(folder)
                done = self.run_in(folder, [arg])
                self.assertEqual(done.returncode, 1, done.stdout.decode() + done.stderr.decode())
                self.assertEqual(done.stderr.decode(), f"refusing to overwrite the input: {output}\n")
                self.assertEqual(self.snapshot(folder), before)


class BrushportCommandLine(unittest.TestCase):
    runner = []
    exe = ""
    sample = ""

    def run_case(self, args, folder):
        map_path = os.path.join(folder, "room.t3d")
        shutil.copyfile(self.sample, map_path)
        argv = [map_path if a == MAP else a for a in args]
        done = subprocess.run(self.runner + [self.exe] + argv, cwd=folder,
                              capture_output=True, timeout=RUN_TIMEOUT)
        return map_path, done

    def test_cases(self):
        for name, args, code, out, err, writes in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                map_path, done = self.run_case(args, folder)
                stdout = done.stdout.decode()
                self.assertEqual(done.returncode, code, stdout + done.stderr.decode())
                expected = out.replace(MAP, map_path)
                if expected.endswith(CONVERTED):
                    self.assertTrue(stdout.startswith(expected[:-len(CONVERTED)]), stdout)
                else:
                    self.assertEqual(stdout, expected)
                self.assertEqual(done.stderr.decode(), err)
                if writes:
                    self.assertRegex(stdout, EXPORTED)
                    self.assertEqual(sorted(os.listdir(folder)), ["room.mtl", "room.obj", "room.t3d"])
                    with open(os.path.join(folder, "room.obj"), "rb") as f:
                        self.assertTrue(f.read().startswith(b"mtllib room.mtl\n"))
                else:
                    self.assertEqual(sorted(os.listdir(folder)), ["room.t3d"])


class BrushportPaths(unittest.TestCase):
    """Arguments reach the program byte for byte: blanks and non-ASCII bytes
    in a path, UTF-8 or not."""
    runner = []
    exe = ""
    sample = ""

    def test_path_with_blanks_and_non_ascii_bytes(self):
        for folder_name, stem in [("dir \u00e9 x", "my room \u00e9"), ("raw", b"map \xff\x80".decode(errors="surrogateescape"))]:
            with self.subTest(stem), tempfile.TemporaryDirectory() as root:
                folder = os.path.join(root, folder_name)
                os.mkdir(folder)
                map_path = os.path.join(folder, stem + ".t3d")
                shutil.copyfile(self.sample, map_path)
                relative = os.path.join(folder_name, stem + ".t3d")
                done = subprocess.run(self.runner + [self.exe, "-x", "p_", relative], cwd=root,
                                      capture_output=True, timeout=RUN_TIMEOUT)
                stdout = done.stdout.decode(errors="surrogateescape")
                self.assertEqual(done.returncode, 0, stdout + done.stderr.decode(errors="replace"))
                self.assertTrue(stdout.startswith(BANNER + input_block(relative, prefix="p_")), stdout)
                self.assertRegex(stdout, EXPORTED)
                self.assertEqual(sorted(os.listdir(folder)), sorted(stem + e for e in [".mtl", ".obj", ".t3d"]))
                with open(os.path.join(folder, stem + ".obj"), "rb") as f:
                    self.assertTrue(f.read().startswith(b"mtllib " + os.fsencode(stem) + b".mtl\n"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", default="")
    parser.add_argument("--exe", required=True)
    parser.add_argument("--sample", required=True)
    options = parser.parse_args()
    BrushportCommandLine.runner = shlex.split(options.runner)
    BrushportOverwrite.runner = BrushportCommandLine.runner
    BrushportOverwrite.exe = os.path.abspath(options.exe)
    BrushportCommandLine.exe = os.path.abspath(options.exe)
    BrushportCommandLine.sample = os.path.abspath(options.sample)
    BrushportPaths.runner = BrushportCommandLine.runner
    BrushportPaths.exe = BrushportCommandLine.exe
    BrushportPaths.sample = BrushportCommandLine.sample
    unittest.main(argv=[sys.argv[0]], verbosity=2)


if __name__ == "__main__":
    main()
