#!/usr/bin/env python3
"""Writes the seeds of the TypeTextFuzz target: the index of the first field
(0 flag, 1 byte, 2 signedByte, 3 unsignedShort, 4 signedShort, 5 unsignedInt,
6 signedInt, 7 unsignedLong, 8 signedLong, 9 single, 10 precise, 11 tag,
12 label, 13 shape, 14 level, 15 point, 16 corners, 17 values), then text:
every field in order, values at the limits of their widths, negative and
floating forms, names, free text, enum items, and the kinds with no text form.

TypeTextFuzz.py FOLDER
"""
import os
import sys

SEEDS = {
    "all-fields": (0, "yes 200 -3 65535 -2 4000000000 -12 18446744073709551615 -9223372036854775808 -2.5 1e300\n"
                      "Tag_7\ntwo words\nCone High\n{1, 2, 3}"),
    "limits": (1, "255 -128 65535 -32768 4294967295 -2147483648 18446744073709551615 9223372036854775807"),
    "wrapping": (1, "256 128 65536 32768 4294967296 2147483648 18446744073709551616 -9223372036854775809"),
    "floats": (9, "-0.000001 1.5e-45\n"),
    "hex-and-exponents": (5, "0x7fffffff -0x80000000 0x10 -0x20 1e10 -1e-10"),
    "false": (0, "false"),
    "no": (0, "no"),
    "name-line": (11, "Alpha_0012 # not a comment?\nrest"),
    "label-blanks": (12, "\t two  words \t\nSphere"),
    "label-empty": (12, ""),
    "enum-unknown": (13, "Pyramid"),
    "enum-byte": (14, "Low"),
    "enum-byte-unsigned": (14, "High"),
    "struct": (15, "1 2 3"),
    "array": (16, "[{1, 2, 3}, {4, 5, 6}]"),
    "dynamic-array": (17, "[1, 2, 3]"),
}


def main():
    out = sys.argv[1]
    for name, (field, text) in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([field]) + text.encode())


if __name__ == "__main__":
    main()
