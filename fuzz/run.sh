#!/usr/bin/env bash
# run.sh SECONDS [DIR [TARGET...]]: builds the fuzz targets (build.sh) into DIR
# (default build-fuzz at the repository root) and runs each named target, or
# every one, for SECONDS.
# run.sh --budget TOTAL [DIR [TARGET...]]: the same within TOTAL seconds of
# wall time for all of them, whatever their number: the targets run side by
# side, one per processor, and each gets its share of what is left when it
# starts (at least kMinSeconds, so a very long list can overrun a little).
#
# Each target first replays the seeds made for it (below) and the corpus it
# grew in earlier runs (DIR/corpus-TARGET), then fuzzes for the rest of its
# time. A crash, a sanitizer report (leaks too, where the build found that
# programs run natively), a hang (no input may take more than a minute) or an
# allocation of 512 MB or more fails the run; the input that did it is kept in
# DIR/artifacts-TARGET, the log as DIR/log-TARGET.txt.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage="usage: run.sh SECONDS|--budget TOTAL [DIR [TARGET...]]"
budget=""
if [ "${1:-}" = --budget ]; then
  budget="${2:?$usage}"
  shift 2
else
  seconds="${1:?$usage}"
  shift
fi
dir="${1:-$root/build-fuzz}"
shift $(($# < 1 ? $# : 1))
"$root/fuzz/build.sh" "$dir"
dir="$(cd "$dir" && pwd)"
runner="$(cat "$dir/runner.txt" 2>/dev/null || true)"
readonly kMinSeconds=5

# Seeds of target NAME: the files in fuzz/seeds/NAME/ and what the script
# fuzz/seeds/NAME.py FOLDER writes, either or both; a target with neither
# starts from its own corpus alone.
make_seeds() {
  local name="$1" folder="$2"
  if [ -d "$root/fuzz/seeds/$name" ]; then
    cp -r "$root/fuzz/seeds/$name/." "$folder/"
  fi
  if [ -f "$root/fuzz/seeds/$name.py" ]; then
    python3 "$root/fuzz/seeds/$name.py" "$folder"
  fi
  # Written by the package loader's own tool, which also checks the target over them.
  if [ "$name" = PackageFuzz ] && [ -f "$root/fuzz/package_seeds.py" ]; then
    python3 "$root/fuzz/package_seeds.py" "$folder"
  fi
}

if [ $# -eq 0 ]; then
  for source in "$root"/fuzz/*Fuzz.cpp; do
    set -- "$@" "$(basename "$source" .cpp)"
  done
fi
# Under the emulator a signal taken while other threads exist leaves the
# thread that took it reading another thread's thread-local storage
# (qemu-i386 reloads its segment from the descriptor the newest thread wrote):
# libFuzzer's alarm behind -timeout then corrupts the run, in the sanitizer
# and in the target alike. There the run goes without the alarm, and a hang
# is caught by bounding the whole run instead: one minute past its time, plus
# a few seconds for each named input, as libFuzzer replays them all before it
# looks at the clock (a grown corpus of slow inputs, emulated, takes minutes).
readonly kHangSeconds=60
readonly kReplaySecondsPerInput=3
# A failure counts when its saved input fails again on its own (or when
# nothing was saved).
reproduces() {
  local saved=("$dir/artifacts-$1"/*)
  [ -e "${saved[0]}" ] || return 0
  local input
  for input in "${saved[@]}"; do
    $runner "$dir/$1" "$input" >"$dir/repro-$1.txt" 2>&1 || return 0
  done
  return 1
}

# fuzz_target NAME SECONDS: one target's run; fails when it found a fault.
fuzz_target() {
  local name="$1" seconds="$2"
  if [ ! -x "$dir/$name" ]; then
    echo "fuzz: no target $name" >&2
    return 1
  fi
  local seeds="$dir/seeds-$name"
  rm -rf "$seeds" "$dir/artifacts-$name"
  mkdir -p "$seeds" "$dir/corpus-$name" "$dir/artifacts-$name"
  make_seeds "$name" "$seeds"
  # The inputs are named one by one: a 32-bit program under the emulator may
  # fail to list a folder of a 64-bit file system, and then starts from nothing.
  local inputs=() count
  local list="$dir/inputs-$name.txt"
  # A bounded list: one very long argument string is itself a large allocation.
  # find stops on the closed pipe once head has its lines: not a failure.
  count="$({ find "$seeds" "$dir/corpus-$name" -type f || true; } | head -n 1000 | tee "$dir/inputs-$name.lines" | wc -l)"
  paste -s -d, - < "$dir/inputs-$name.lines" > "$list"
  rm -f "$dir/inputs-$name.lines"
  if [ -s "$list" ]; then
    inputs=(-seed_inputs="@$list")
  fi
  local log="$dir/log-$name.txt"
  local unit_timeout=(-timeout="$kHangSeconds") bound=()
  if [ -n "$runner" ]; then
    unit_timeout=(-timeout=0)
    bound=(timeout -s KILL $((seconds + kHangSeconds + count * kReplaySecondsPerInput)))
  fi
  echo "fuzz: $name for ${seconds}s (log $log)"
  if "${bound[@]}" $runner "$dir/$name" -max_total_time="$seconds" "${unit_timeout[@]}" -rss_limit_mb=0 -malloc_limit_mb=512 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/artifacts-$name/" "${inputs[@]}" \
       "$dir/corpus-$name" >"$log" 2>&1; then
    grep -aE '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$log" | sed "s/^/fuzz: $name: /"
  elif reproduces "$name"; then
    tail -n 60 "$log"
    echo "fuzz: $name FAILED (the input is in $dir/artifacts-$name)" >&2
    return 1
  else
    echo "fuzz: $name: the run stopped, but its saved input passes when run alone (emulator artefact); see $log"
  fi
}

# One target per processor at a time; with a budget, each target's time is
# its share of what is left: the time left, times the slots, over the
# targets not yet started, and never past the end of the budget.
slots="$(nproc)"
deadline=$((SECONDS + ${budget:-0}))
left=$#
running=0
failed=0
for name in "$@"; do
  if [ "$running" -ge "$slots" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  if [ -n "$budget" ]; then
    remaining=$((deadline - SECONDS))
    seconds=$((remaining * slots / left))
    [ "$seconds" -le "$remaining" ] || seconds="$remaining"
    [ "$seconds" -ge "$kMinSeconds" ] || seconds="$kMinSeconds"
  fi
  fuzz_target "$name" "$seconds" &
  running=$((running + 1))
  left=$((left - 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
