#!/usr/bin/env python3
"""Writes the seeds of the AudioSampleFuzz target: the sound files of the
SoundFileFuzz seeds, which the target loads as samples and also reads as a
sample format record followed by raw PCM.

AudioSampleFuzz.py FOLDER
"""
import os
import runpy
import sys

if __name__ == "__main__":
    sys.argv = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "SoundFileFuzz.py"), sys.argv[1]]
    runpy.run_path(sys.argv[0], run_name="__main__")
