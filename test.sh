#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build, once with the heap routed to malloc under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh

jobs="$(nproc)"
scripts/build.sh build
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

scripts/build.sh build-asan -DENGINE_MALLOC_HEAP=ON -DENGINE_SANITIZE=ON -DENGINE_BENCH=OFF
# The compression suites check against zlib, whose allocations exhaust the
# sanitizer's 32-bit shadow under the emulator; they run in the normal build.
(cd build-asan && UBSAN_OPTIONS=print_stacktrace=1 GTEST_FILTER='-Inflate*:Deflate*:Compression*' \
   ctest --output-on-failure -j"$jobs" --timeout 900)
