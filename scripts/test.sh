#!/usr/bin/env bash
# Installs what is needed, builds inkprobe and runs every test: unit and
# end-to-end tests on the normal build (GCC), then the scenarios on a real
# kernel in a virtual machine (Debian's, in QEMU), then a clang build under
# AddressSanitizer with UndefinedBehaviorSanitizer runs the unit tests again
# and each fuzz target a short while; then the unit tests under
# ThreadSanitizer; then the Debian package is built and checked; last,
# inkprobe.exe is cross-built with mingw-w64 and its tests run under Wine
# (they make the Windows zip and run its exe, and compare the reports with
# the Linux build's, so they come after it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Each stage says how long the one before it took, so that a slow run shows
# where its time went.
stage_start=$SECONDS
stage() {
    [ -z "${stage_name:-}" ] || echo "-- $stage_name: $((SECONDS - stage_start)) s"
    stage_name=$1
    stage_start=$SECONDS
    [ -z "$stage_name" ] || echo "== $stage_name"
}
trap 'stage ""' EXIT

stage "set-up"
bash scripts/setup.sh

# The sanitizer builds are optimised lightly, and the main build fully; all
# keep line tables only (-g1): that takes a third off their build time, and
# reports and backtraces still name file and line. The Windows build is the
# download's: Release.
sanitized=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
lines_only=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

stage "build"
bash scripts/build.sh build -DINKPROBE_TESTS=ON -DINKPROBE_BENCHMARKS=ON "${lines_only[@]}"
stage "tests"
ctest --test-dir build --output-on-failure -j2 -LE kernel

# Debian's kernel in QEMU, once per scenario: uinput and uhid devices that
# this machine's own kernel cannot make.
stage "kernel: scenarios on Debian's kernel in a virtual machine"
python3 scripts/kernel/vm.py fetch
ctest --test-dir build --output-on-failure -j2 -L kernel

stage "clang: unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target 20 s"
bash scripts/build.sh build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DINKPROBE_FUZZ=ON \
    -DINKPROBE_TESTS=ON -DINKPROBE_BENCHMARKS=ON "${sanitized[@]}"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-clang --output-on-failure -j2 -L unit
ctest --test-dir build-clang --output-on-failure -j2 -L fuzz

stage "unit tests under ThreadSanitizer"
bash scripts/build.sh build-tsan -DINKPROBE_SANITIZE=thread -DINKPROBE_TESTS=ON -DINKPROBE_BENCHMARKS=OFF \
    "${sanitized[@]}"
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan.supp" ctest --test-dir build-tsan --output-on-failure -j2 -L unit

stage "Debian package"
bash scripts/package.sh build-deb

stage "Windows build (mingw-w64)"
bash scripts/build.sh build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DINKPROBE_TESTS=ON \
    -DCMAKE_BUILD_TYPE=Release
stage "Windows tests under Wine"
ctest --test-dir build-windows --output-on-failure -j2
