#!/usr/bin/env python3
"""Writes the seeds of the MapGeometryFuzz target: those of MapFileFuzz (small
maps of every version behind the same mode byte).

MapGeometryFuzz.py FOLDER
"""
import os
import runpy

if __name__ == "__main__":
    runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "MapFileFuzz.py"), run_name="__main__")
