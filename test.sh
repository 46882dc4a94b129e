#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build, once with the heap routed to malloc under AddressSanitizer and UBSan,
# then every fuzz target within a fixed budget (fuzz/run.sh --budget). Ends
# with a table of the seconds each phase took, wall and processor.
set -euo pipefail
cd "$(dirname "$0")"
jobs="$(nproc)"
# The whole fuzz phase, whatever the number of targets; long runs are by hand (fuzz/soak.sh).
fuzz_budget=120

# Phase names with their wall time and the processor time of the programs
# they ran (user and system, all cores), in microseconds; the table is printed
# on every exit, a failed phase last.
names=()
micros=()
cpu_micros=()
current=""
# The processor time of this shell's finished children, from /proc: no
# subshell, which would count only its own.
children_cpu_micros() {
  local stat
  read -r -a stat < /proc/$$/stat
  cpu_now=$(((stat[15] + stat[16]) * 1000000 / ticks))
}
ticks="$(getconf CLK_TCK)"
phase() {
  current="$1"
  local start="${EPOCHREALTIME/./}" cpu_start
  children_cpu_micros
  cpu_start=$cpu_now
  shift
  "$@"
  children_cpu_micros
  names+=("$current")
  micros+=($((${EPOCHREALTIME/./} - start)))
  cpu_micros+=($((cpu_now - cpu_start)))
  current=""
}
seconds() { printf '%d.%d' $(($1 / 1000000)) $(($1 / 100000 % 10)); }
table() {
  local total=0 cpu_total=0 i
  echo
  printf '%-24s %8s %10s\n' phase seconds "cpu seconds"
  for i in "${!names[@]}"; do
    printf '%-24s %8s %10s\n' "${names[$i]}" "$(seconds "${micros[$i]}")" "$(seconds "${cpu_micros[$i]}")"
    total=$((total + micros[i]))
    cpu_total=$((cpu_total + cpu_micros[i]))
  done
  [ -z "$current" ] || printf '%-24s %8s\n' "$current" failed
  printf '%-24s %8s %10s\n' total "$(seconds "$total")" "$(seconds "$cpu_total")"
}
trap table EXIT

phase set-up scripts/setup.sh
phase build scripts/build.sh build
phase tests bash -c "cd build && xvfb-run -a ctest --output-on-failure -j$jobs --timeout 600"
phase "sanitizer build" scripts/build.sh build-asan -DENGINE_MALLOC_HEAP=ON -DENGINE_SANITIZE=ON -DENGINE_BENCH=OFF
phase "sanitizer tests" bash -c "cd build-asan && UBSAN_OPTIONS=print_stacktrace=1 xvfb-run -a ctest --output-on-failure -j$jobs --timeout 1800"
# libFuzzer and AddressSanitizer, i386, built with clang.
phase "fuzz build" fuzz/build.sh
phase "fuzz runs" fuzz/run.sh --budget "$fuzz_budget"
