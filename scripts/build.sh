#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures once, then builds incrementally.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
# ENGINE_EMULATE=1 in the environment runs every program through the emulator,
# as on machines that cannot execute i386 programs.
emulate=()
[ "${ENGINE_EMULATE:-0}" = 0 ] || emulate=(-DENGINE_EMULATE=ON)
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${emulate[@]}" "$@" >/dev/null
fi
# BUILD_JOBS limits the compile jobs where several builds share a machine.
cmake --build "$dir" -- -j"${BUILD_JOBS:-$(nproc)}"
