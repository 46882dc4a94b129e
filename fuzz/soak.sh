#!/usr/bin/env bash
# soak.sh SECONDS TARGET [DIR]: one fuzz target for a long run by hand (an hour
# is 3600), with the same build, seeds, corpus and limits as the bounded runs
# of test.sh; see run.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: soak.sh SECONDS TARGET [DIR]}"
target="${2:?usage: soak.sh SECONDS TARGET [DIR]}"
exec "$root/fuzz/run.sh" "$seconds" "${3:-$root/build-fuzz}" "$target"
