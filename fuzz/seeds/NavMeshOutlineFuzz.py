#!/usr/bin/env python3
"""Writes the seeds of the NavMeshOutlineFuzz target: the voxel stage's seeds
(the same input), and their scenes again under hulls that reach the later
stages' edges: tiles of one cell and of huge or NaN size, no removal, a
removal of everything, no simplification, NaN thresholds and agent heights.

NavMeshOutlineFuzz.py FOLDER
"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def voxel_seeds():
    spec = importlib.util.spec_from_file_location("voxel_seeds", os.path.join(HERE, "NavMeshVoxelFuzz.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    out = sys.argv[1]
    voxel = voxel_seeds()
    voxel.main()
    nan = float("nan")
    hulls = [voxel.hull(cellSize=0.1), voxel.hull(cellSize=1e30), voxel.hull(cellSize=nan),
             voxel.hull(cellSize=1.0, minRegionSurface=0.0), voxel.hull(minRegionSurface=1e30),
             voxel.hull(simplifyThreshold=0.0, minRegionSurface=0.0), voxel.hull(simplifyThreshold=nan),
             voxel.hull(agentHeight=nan, minRegionSurface=nan), voxel.hull(agentStepHeight=nan)]
    scenes = [voxel.floor(0, 0, 4, 4, 0) + voxel.floor(1, 1, 2, 2, 0.5),
              voxel.floor(0, 0, 6, 2, 0) + voxel.floor(2, 0, 4, 2, 0.25)]
    area = voxel.struct.pack("<6f", 1, 1, -1, 2, 2, 1)
    n = 0
    for h in hulls:
        for scene in scenes:
            with open(os.path.join(out, "outline%03d" % n), "wb") as f:
                f.write(h + area + scene)
            n += 1


if __name__ == "__main__":
    main()
