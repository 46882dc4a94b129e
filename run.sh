#!/usr/bin/env bash
# ./run.sh <file.t3d> [brushport options...]: installs what is missing, builds,
# and converts the map. Without arguments it converts the sample map.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
if [ $# -eq 0 ]; then
  set -- "$root/tools/converter/sample/room.t3d"
fi
# Kernels that cannot run i386 programs run them through an emulator.
runner="$(cat "$root/build/runner.txt" 2>/dev/null || true)"
exec $runner "$root/build/tools/converter/brushport" "$@"
