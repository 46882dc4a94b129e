#!/usr/bin/env bash
# run.sh SECONDS [DIR]: a bounded run of every fuzz target (built by build.sh
# into DIR), each for SECONDS, from seeds of valid streams in all formats.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: run.sh SECONDS [DIR]}"
dir="${2:-$root/build-fuzz}"
"$root/fuzz/build.sh" "$dir"
runner="$(cat "$dir/runner.txt" 2>/dev/null || true)"
seeds="$dir/seeds"
mkdir -p "$seeds"
python3 - "$seeds" <<'PY'
import gzip, os, random, sys, zlib
out = sys.argv[1]
random.seed(1)
texts = [b"", b"a", b"hello hello hello hello", bytes(random.getrandbits(8) for _ in range(300)),
         b"the quick brown fox jumps over the lazy dog " * 40, bytes(2000)]
n = 0
for t in texts:
    for level in (0, 1, 6, 9):
        raw = zlib.compressobj(level, zlib.DEFLATED, -15)
        streams = [raw.compress(t) + raw.flush(), zlib.compress(t, level), gzip.compress(t, level)]
        for s in streams:
            with open(os.path.join(out, "seed%03d" % n), "wb") as f:
                f.write(s)
            n += 1
PY
for target in "$dir"/*Fuzz; do
  work="$dir/corpus-$(basename "$target")"
  mkdir -p "$work"
  $runner "$target" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "$work" "$seeds"
done
