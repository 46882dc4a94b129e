#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build, once with the heap routed to malloc under AddressSanitizer and UBSan,
# then every fuzz target within a fixed budget (fuzz/run.sh --budget). Ends
# with a table of the seconds each phase took.
set -euo pipefail
cd "$(dirname "$0")"
jobs="$(nproc)"
# The whole fuzz phase, whatever the number of targets; long runs are by hand (fuzz/soak.sh).
fuzz_budget=120

# Phase names and their durations in microseconds; the table is printed on
# every exit, a failed phase last.
names=()
micros=()
current=""
phase() {
  current="$1"
  local start="${EPOCHREALTIME/./}"
  shift
  "$@"
  names+=("$current")
  micros+=($((${EPOCHREALTIME/./} - start)))
  current=""
}
seconds() { printf '%d.%d' $(($1 / 1000000)) $(($1 / 100000 % 10)); }
table() {
  local total=0 i
  echo
  printf '%-18s %8s\n' phase seconds
  for i in "${!names[@]}"; do
    printf '%-18s %8s\n' "${names[$i]}" "$(seconds "${micros[$i]}")"
    total=$((total + micros[i]))
  done
  [ -z "$current" ] || printf '%-18s %8s\n' "$current" failed
  printf '%-18s %8s\n' total "$(seconds "$total")"
}
trap table EXIT

phase set-up scripts/setup.sh
phase build scripts/build.sh build
phase tests bash -c "cd build && ctest --output-on-failure -j$jobs --timeout 600"
phase "sanitizer build" scripts/build.sh build-asan -DENGINE_MALLOC_HEAP=ON -DENGINE_SANITIZE=ON -DENGINE_BENCH=OFF
phase "sanitizer tests" bash -c "cd build-asan && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j$jobs --timeout 900"
# libFuzzer and AddressSanitizer, i386, built with clang.
phase "fuzz build" fuzz/build.sh
phase "fuzz runs" fuzz/run.sh --budget "$fuzz_budget"
