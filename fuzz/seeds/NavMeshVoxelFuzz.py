#!/usr/bin/env python3
"""Writes the seeds of the NavMeshVoxelFuzz target: hull settings (the
defaults, a larger radius, a short agent, a 90-degree slope and some that the
builder refuses), an area box, and small scenes of triangles (a floor, a
floor with a box, a ramp, stacked floors, an obstacle alone).

NavMeshVoxelFuzz.py FOLDER
"""
import math
import os
import struct
import sys

DEFAULT_HULL = [0.25, 0.125, 45.0, 0.5, 2.0, 0.375, 16.0, 16.0, 0.5]


def hull(**changes):
    names = ["voxelSize", "voxelHeight", "maxSlope", "agentRadius", "agentHeight", "agentStepHeight",
             "minRegionSurface", "cellSize", "simplifyThreshold"]
    values = list(DEFAULT_HULL)
    for name, value in changes.items():
        values[names.index(name)] = value
    return struct.pack("<9f", *values)


def tri(a, b, c, unwalkable=0):
    return struct.pack("<9fB", *a, *b, *c, unwalkable)


def floor(x0, y0, x1, y1, z, clockwise=True):
    p00, p01, p11, p10 = (x0, y0, z), (x0, y1, z), (x1, y1, z), (x1, y0, z)
    if clockwise:
        return tri(p00, p01, p11) + tri(p00, p11, p10)
    return tri(p00, p11, p01) + tri(p00, p10, p11)


def main():
    out = sys.argv[1]
    area = struct.pack("<6f", 1, 1, -1, 2, 2, 1)
    rise = 3 * math.tan(math.radians(30))
    scenes = [
        floor(0, 0, 4, 4, 0),
        floor(0, 0, 4, 4, 0) + floor(1, 1, 2, 2, 1.5) + floor(1, 1, 2, 2, 0, False),
        tri((0, 0, 0), (0, 1, 0), (3, 1, rise)) + tri((0, 0, 0), (3, 1, rise), (3, 0, rise)),
        floor(0, 0, 3, 3, 0) + floor(0, 0, 3, 3, 1.5) + floor(0, 0, 3, 3, 2.5),
        tri((1, 1, 0), (1.2, 1, 0), (1, 1.2, 0)),
        floor(0, 0, 4, 4, 0, False) + tri((0, 0, 0), (0, 0, 1), (1, 0, 0), 1),
    ]
    hulls = [hull(), hull(agentRadius=1.5), hull(agentHeight=0.5), hull(maxSlope=90.0),
             hull(voxelSize=0.0), hull(agentRadius=float("nan")), hull(agentRadius=1e30),
             hull(voxelSize=1.0, voxelHeight=0.5)]
    n = 0
    for h in hulls:
        for scene in scenes:
            with open(os.path.join(out, "seed%03d" % n), "wb") as f:
                f.write(h + area + scene)
            n += 1


if __name__ == "__main__":
    main()
