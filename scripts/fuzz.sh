#!/usr/bin/env bash
# Runs the fuzz targets (fuzz/) longer than the test run does: each for
# SECONDS (default 600), one after another, at low priority, from its seeds
# and from what earlier runs found (build-fuzz/fuzz/corpus/TARGET). Prints
# each one's executions per second and coverage; a finding is kept as
# build-fuzz/fuzz/TARGET-crash-... (or -leak-, -timeout-), and
# build-fuzz/fuzz/TARGET FILE runs it again.
# usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${1:-600}
[ $# -gt 0 ] && shift
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]; SECONDS a whole number above 0" >&2
    exit 2
fi

bash scripts/build.sh build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DINKPROBE_FUZZ=ON \
    -DINKPROBE_FUZZ_SECONDS="$seconds" -DINKPROBE_TESTS=OFF -DINKPROBE_BENCHMARKS=OFF
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(ctest --test-dir build-fuzz -N -L fuzz | sed -n 's/^ *Test *#[0-9]*: //p')
fi

status=0
for target in "${targets[@]}"; do
    log="build-fuzz/fuzz/$target.log"
    echo "== $target, $seconds s (log: $log)"
    if nice ctest --test-dir build-fuzz -R "^$target\$" -V >"$log" 2>&1; then
        verdict="nothing found"
    else
        verdict="FOUND SOMETHING"
        status=1
    fi
    # libFuzzer's last line: "#RUNS DONE cov: EDGES ft: FEATURES corp: ... exec/s: N ..."
    sed -n 's/^[0-9]*: #\([0-9]*\)[[:space:]]*DONE[[:space:]]*cov: \([0-9]*\).* exec\/s: \([0-9]*\).*/'\
'\1 runs, \3 exec\/s, \2 edges covered/p' "$log"
    grep -m3 -E "property broken|ERROR:|runtime error|Test unit written" "$log" || true
    echo "$verdict"
done
exit $status
