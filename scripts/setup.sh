#!/usr/bin/env bash
# Installs what inkprobe needs on Debian. Does nothing when everything is
# already there.
# usage: scripts/setup.sh [demo|all]   (default all)
#        scripts/setup.sh --list [demo|all]   the packages, one a line
#   demo: what building inkprobe and replaying the bundled recordings take
#   all:  also the tests, benchmarks, the Debian package's tools, the
#         Windows cross-build with Wine, and the kernel stage's virtual
#         machine (its kernel is downloaded by scripts/kernel/vm.py fetch)
set -euo pipefail

demo_packages=(
    build-essential cmake pkg-config
    libudev-dev libevdev-dev libx11-dev libcairo2-dev libpixman-1-dev
    umockdev python3 python3-yaml
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev googletest
    evtest strace xvfb x11-apps xauth imagemagick
    python3-gi gir1.2-umockdev-1.0 python3-jsonschema python3-hypothesis
    clang libclang-rt-14-dev
    debhelper lintian
    g++-mingw-w64-x86-64-posix wine wine64 locales
    qemu-system-x86 busybox-static cpio kmod evemu-tools
)

list=false
if [ "${1:-}" = "--list" ]; then
    list=true
    shift
fi
case "${1:-all}" in
    demo) packages=("${demo_packages[@]}") ;;
    all) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
    *) echo "usage: scripts/setup.sh [--list] [demo|all]" >&2; exit 2 ;;
esac
if $list; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
