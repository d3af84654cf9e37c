#!/usr/bin/env bash
# Installs what is needed, builds inkprobe and runs it on the bundled
# recordings of real tablets, replayed through umockdev exactly as the
# devices would answer: the inventory of every tablet, then the live trace
# of a pen stroke on the Intuos5 pen, in this terminal and, when there is a
# display, in a window on it. The run ends when you press Escape.
#
# It installs only what that takes, and builds only inkprobe (into build/,
# showing the build's progress): no tests, benchmarks or Windows build.
# usage: scripts/demo.sh [inkprobe's options]
#        scripts/demo.sh --configure-only DIR   configures DIR as the demo
#                                               would, and stops
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# A build folder made here holds inkprobe alone; one the tests made is
# used as it is.
configure() {
    [ -f "$1/CMakeCache.txt" ] && return 0
    cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKPROBE_TESTS=OFF -DINKPROBE_BENCHMARKS=OFF
}

if [ "${1:-}" = "--configure-only" ]; then
    configure "$2"
    exit 0
fi

bash scripts/setup.sh demo
configure build
cmake --build build -j"$(nproc)" --target inkprobe

devices=()
for description in tests/fixtures/devices/*.evemu; do
    if [ "$(basename "$description")" = wacom-intuos5-pen.evemu ]; then
        devices+=("$description=tests/fixtures/events/pen-stroke.evemu")
    else
        devices+=("$description")
    fi
done

where="in this terminal"
[ -n "${DISPLAY:-}" ] && where="in this terminal and in a window on $DISPLAY"
cat <<EOF

inkprobe now lists the recorded tablets, then traces a recorded pen stroke
on the Intuos5 pen (the last pen, so the one chosen) $where,
about three seconds after it starts.
The run ends when you press Escape here (or Delete, or Ctrl+C).

EOF
read -r -t 10 -p "Press Enter to start... " _ || true
echo

exec tools/replay --first-event 1 "${devices[@]}" -- build/inkprobe "$@"
