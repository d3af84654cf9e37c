#!/usr/bin/env bash
# Installs what is needed, builds inkprobe and runs every test: unit and
# end-to-end tests on the normal build, then the unit tests again under
# AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer; then the Debian package is built and checked; last,
# inkprobe.exe is cross-built with mingw-w64 and its tests run under Wine
# (they make the Windows zip and run its exe, and compare the reports with
# the Linux build's, so they come after it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

echo "== build"
bash scripts/build.sh build -DINKPROBE_TESTS=ON -DINKPROBE_BENCHMARKS=ON
echo "== tests"
ctest --test-dir build --output-on-failure -j2

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DINKPROBE_SANITIZE=address,undefined -DINKPROBE_TESTS=ON -DINKPROBE_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j2 -L unit

echo "== unit tests under ThreadSanitizer"
bash scripts/build.sh build-tsan -DINKPROBE_SANITIZE=thread -DINKPROBE_TESTS=ON -DINKPROBE_BENCHMARKS=OFF
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan.supp" ctest --test-dir build-tsan --output-on-failure -j2 -L unit

echo "== Debian package"
bash scripts/package.sh build-deb

echo "== Windows build (mingw-w64) and its tests under Wine"
windows_start=$SECONDS
bash scripts/build.sh build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DINKPROBE_TESTS=ON
echo "Windows build: $((SECONDS - windows_start)) s"
tests_start=$SECONDS
ctest --test-dir build-windows --output-on-failure -j2
echo "Windows tests: $((SECONDS - tests_start)) s"
