#!/usr/bin/env bash
# The demo's road stays light: it installs only what building inkprobe and
# replaying recordings take (no Windows toolchain, Wine, test framework or
# packaging tools), and its build folder builds inkprobe alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
problems=0
fail() { echo "$*"; problems=$((problems + 1)); }

packages=$(bash "$root/scripts/setup.sh" --list demo)
for heavy in mingw wine lintian debhelper gtest gmock googletest benchmark xvfb imagemagick; do
    if grep -q "$heavy" <<<"$packages"; then
        fail "the demo installs $(grep "$heavy" <<<"$packages" | tr '\n' ' ')"
    fi
done
for needed in cmake libevdev-dev libudev-dev libcairo2-dev libpixman-1-dev libx11-dev umockdev python3 python3-yaml; do
    grep -qx "$needed" <<<"$packages" || fail "the demo does not install $needed"
done
# Everything the demo installs, the tests install too.
all=$(bash "$root/scripts/setup.sh" --list all)
while read -r p; do
    grep -qx "$p" <<<"$all" || fail "the tests do not install $p"
done <<<"$packages"

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
bash "$root/scripts/demo.sh" --configure-only "$folder/build" >"$folder/configure.log" 2>&1 ||
    { cat "$folder/configure.log"; fail "the demo's configuration failed"; }
targets=$(cmake --build "$folder/build" --target help 2>/dev/null || true)
grep -q "inkprobe" <<<"$targets" || fail "the demo's build folder has no inkprobe target"
for extra in unit_tests pipeline_benchmark trace_benchmark report_benchmark; do
    grep -q "$extra" <<<"$targets" && fail "the demo's build folder builds $extra"
done
grep -qi "gtest" "$folder/build/CMakeCache.txt" && fail "the demo's configuration looks for GoogleTest"

[ "$problems" -eq 0 ] && echo "the demo installs $(wc -l <<<"$packages") packages and builds inkprobe alone"
exit $((problems > 0))
