#!/usr/bin/env bash
# Installs what inkprobe needs to build, test and replay recordings on
# Debian. Does nothing when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    libudev-dev libevdev-dev libx11-dev libcairo2-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    umockdev evtest xvfb x11-apps xauth imagemagick python3
    python3-gi gir1.2-umockdev-1.0 python3-jsonschema python3-hypothesis
    clang libclang-rt-14-dev
    debhelper lintian
    g++-mingw-w64-x86-64-posix wine wine64 googletest
)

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
