#!/usr/bin/env bash
# Configures and builds one flavour of inkprobe; the compiler's output is
# shown only when the build fails.
# usage: scripts/build.sh BUILD_DIR [--target T] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
target=()
if [ "${1:-}" = "--target" ]; then
    target=(--target "$2")
    shift 2
fi
log="$dir.log"
mkdir -p "$(dirname "$log")"
if ! { cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" &&
       cmake --build "$dir" -j"$(nproc)" "${target[@]}"; } >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "build failed; full log in $log" >&2
    exit 1
fi
echo "built $dir"
