#!/usr/bin/env bash
# Builds the Debian package from this checkout's files (debian/), checks
# it with lintian, and runs what it installs from an unpacked copy: the
# binary's version, and a replay of a bundled recording.
# usage: scripts/package.sh [OUT_DIR]   (default build-deb; the .deb lands there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build-deb}" && cd "${1:-$root/build-deb}" && pwd)
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb="$out/inkprobe_${version}_${arch}.deb"

# dpkg-buildpackage writes beside the source folder, so it builds a copy.
src="$out/inkprobe-$version"
rm -rf "$src" "$out"/inkprobe_* "$out"/inkprobe-dbgsym_*
mkdir -p "$src"
tar -C "$root" --exclude='./build*' --exclude=./.git -c . | tar -C "$src" -x
log="$out/dpkg-buildpackage.log"
if ! (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -b -us -uc) >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "package build failed; full log in $log" >&2
    exit 1
fi
rm -rf "$src"
echo "built $deb"

echo "-- lintian"
lintian --fail-on error --info "$deb" 2> >(grep -v "running with root privileges" >&2)

echo "-- contents"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/inkprobe ./usr/bin/inkprobe-replay ./usr/libexec/inkprobe/evemu-to-umockdev \
            ./usr/libexec/inkprobe/played_events.py ./usr/libexec/inkprobe/libinput_record.py \
            ./usr/libexec/inkprobe/replay_command.py \
            ./usr/share/man/man1/inkprobe.1.gz ./usr/share/man/man1/inkprobe-replay.1.gz \
            ./usr/share/inkprobe/recordings/pen-stroke.evemu ./usr/share/inkprobe/recordings/touch-tap.evemu \
            ./usr/share/inkprobe/json-lines.schema.json ./usr/share/doc/inkprobe/copyright; do
    grep -q " $path\$" <<<"$contents" || { echo "the package lacks $path" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
for library in libudev1 libevdev2 libx11-6 libcairo2 libpixman-1-0 python3; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || { echo "Depends lacks $library" >&2; exit 1; }
done
grep -qx umockdev <<<"$recommends" || { echo "Recommends lacks umockdev" >&2; exit 1; }

echo "-- the installed commands, unpacked into a fresh root"
unpacked="$out/root"
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked"
"$unpacked/usr/bin/inkprobe" --version
# The replay finds the converter and inkprobe from its own place; inkprobe
# ends when its standard input does.
trace=$(sleep 4 | "$unpacked/usr/bin/inkprobe-replay" --lead 0.5 \
            "$unpacked/usr/share/inkprobe/recordings/pen-stroke.evemu")
grep -qx "Name: Wacom Intuos5 touch M Pen" <<<"$trace" || { echo "$trace"; echo "the replay failed" >&2; exit 1; }
echo "replayed pen-stroke.evemu from the unpacked package"
# Without umockdev the replay names the package to install.
# Debian's own interpreter, the one the package depends on: the python3
# found on PATH may be a wrapper script that needs more than PATH holds.
bare=$(mktemp -d)
ln -s /usr/bin/python3 "$bare/python3"
said=$(PATH="$bare" "$unpacked/usr/bin/inkprobe-replay" "$unpacked/usr/share/inkprobe/recordings/pen-stroke.evemu" 2>&1 || true)
rm -rf "$bare"
grep -qx "replay: umockdev-run not found; install Debian's umockdev package (sudo apt install umockdev)" <<<"$said" ||
    { echo "$said"; echo "the replay does not say which package is missing" >&2; exit 1; }
grep -qx "License: MIT" "$unpacked/usr/share/doc/inkprobe/copyright" || { echo "the package carries no MIT licence" >&2; exit 1; }
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$unpacked/usr/share/inkprobe/json-lines.schema.json"
echo "the installed replay names umockdev when it is missing; the licence and the JSON Schema are there"
