"""Seeds of HrtfSetFuzz: small HRTF data files (u32 N, N entries of eight
int32 fields, u32 M, M int16 samples), valid ones and near misses."""
import os
import struct
import sys


def hrtf_file(entries, samples):
    out = struct.pack("<I", len(entries))
    for entry in entries:
        out += struct.pack("<8i", *entry)
    out += struct.pack("<I", len(samples))
    out += struct.pack("<%dh" % len(samples), *samples)
    return out


def main(folder):
    seeds = {
        "empty": hrtf_file([], []),
        "one": hrtf_file([(0, 90, 0, 0, 0, 2, 2, 1)], [16384, -16384, 8192]),
        "grid": hrtf_file([(e, a, 0, 0, 4 * i, 4 * i + 2, 2, 2)
                           for i, (e, a) in enumerate((e, a) for e in (-40, 0, 40) for a in (0, 90, 180))],
                          list(range(-18, 18))),
        "past_end": hrtf_file([(0, 0, 0, 0, 1, 0, 4, 1)], [1, 2, 3]),
        "huge_count": struct.pack("<III", 0x08000000, 0, 0),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
