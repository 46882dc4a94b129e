#!/usr/bin/env bash
# build.sh [DIR]: builds every fuzz target (fuzz/*Fuzz.cpp) with clang,
# libFuzzer and AddressSanitizer for i386 into DIR (default build-fuzz at the
# repository root), one program per target named after its source. The
# project's CMake builds them (fuzz/CMakeLists.txt, ENGINE_FUZZ): the libraries
# a target links with the heap routed to malloc, so the sanitizer sees every
# allocation, and with the same unity batches and compiler cache as the other
# builds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-fuzz}"
# Configured once; again when the folder was made by an older build without
# the fuzz targets.
# ENGINE_EMULATE=1 in the environment runs the targets through the emulator.
emulate=()
[ "${ENGINE_EMULATE:-0}" = 0 ] || emulate=(-DENGINE_EMULATE=ON)
if [ ! -f "$dir/build.ninja" ] || ! grep -qx 'ENGINE_FUZZ:BOOL=ON' "$dir/CMakeCache.txt"; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DENGINE_FUZZ=ON -DENGINE_MALLOC_HEAP=ON -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF "${emulate[@]}" >/dev/null
fi
cmake --build "$dir" --target fuzz_targets -- -j"$(nproc)" | { grep -v '^ninja: no work to do' || true; }
