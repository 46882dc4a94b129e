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
(cd build-asan && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs" --timeout 900)

# Every fuzz target for a short bounded run (libFuzzer and AddressSanitizer, i386).
fuzz/run.sh 20
