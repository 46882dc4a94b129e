#!/usr/bin/env bash
# build.sh [DIR]: builds the fuzz targets with clang (libFuzzer and
# AddressSanitizer, i386) into DIR (default build-fuzz at the repository root).
# The core library is built by the project's CMake with clang and the heap
# routed to malloc, so the sanitizer sees every allocation.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build-fuzz}"
flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"
if [ ! -f "$dir/build.ninja" ]; then
  # Through the environment, so the project's own i386 flags stay in force.
  CC=clang-14 CXX=clang++-14 CFLAGS="$flags" CXXFLAGS="$flags" cmake -S "$root" -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_MALLOC_HEAP=ON -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF >/dev/null
fi
cmake --build "$dir" --target core -- -j"$(nproc)"
for source in "$root"/fuzz/*Fuzz.cpp; do
  name="$(basename "$source" .cpp)"
  clang++-14 -m32 -msse2 -std=c++20 -O1 -g -fsanitize=fuzzer,address -fno-omit-frame-pointer \
    -DENGINE_MALLOC_HEAP=1 -I"$root" "$source" "$root/cmake/AsanOptions.c" "$dir/core/libcore.a" \
    -lpthread -o "$dir/$name"
done
