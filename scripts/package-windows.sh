#!/usr/bin/env bash
# Cross-builds inkprobe.exe with mingw-w64 and makes the Windows download,
# inkprobe-VERSION-windows-x86_64.zip: the stripped inkprobe.exe, README.txt
# (the Windows part of README.md, with CR LF line ends) and LICENSE, in a
# folder of the zip's name. The zip's path is the last line printed.
# usage: scripts/package-windows.sh [BUILD_DIR]
# BUILD_DIR defaults to build-windows-package; a cross-build already
# configured there (the test command's build-windows) is built as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-$root/build-windows-package}")

if [ -f "$dir/CMakeCache.txt" ]; then
    if ! cmake --build "$dir" -j2 --target inkprobe >"$dir.package.log" 2>&1; then
        tail -n 40 "$dir.package.log"
        echo "build failed; full log in $dir.package.log" >&2
        exit 1
    fi
else
    bash "$root/scripts/build.sh" "$dir" --target inkprobe -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DINKPROBE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
name="inkprobe-$version-windows-x86_64"
stage="$dir/package/$name"
rm -rf "$dir/package"
mkdir -p "$stage"

x86_64-w64-mingw32-strip -o "$stage/inkprobe.exe" "$dir/inkprobe.exe"
cp "$root/LICENSE" "$stage/LICENSE"
# The README's title and opening, then its "## Windows" section.
awk '/^## / { opening = 0; windows = ($0 == "## Windows") }
     NR == 1 { opening = 1 }
     opening || windows' "$root/README.md" | sed 's/$/\r/' >"$stage/README.txt"

zip="$dir/$name.zip"
rm -f "$zip"
python3 - "$dir/package" "$name" "$zip" <<'PYTHON'
import os, sys, zipfile
base, name, path = sys.argv[1:]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
    for file in ("inkprobe.exe", "README.txt", "LICENSE"):
        archive.write(os.path.join(base, name, file), f"{name}/{file}")
PYTHON
echo "$zip"
