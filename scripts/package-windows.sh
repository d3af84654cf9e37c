#!/usr/bin/env bash
# Cross-builds inkprobe.exe with mingw-w64 and makes the Windows download,
# inkprobe-VERSION-windows-x86_64.zip: the stripped inkprobe.exe,
# json-lines.schema.json (what --help names), README.txt (written for
# Windows users, app/windows/README.txt) and LICENSE, both with CR LF, in a
# folder of the zip's name; and SHA256SUMS beside the zip. The same commit
# makes the same bytes: the PE has no link time, and every file in the zip
# carries the commit's time (SOURCE_DATE_EPOCH when set, else the last
# commit's, else the newest of the packaged sources'). The zip's path is the
# last line printed.
# usage: scripts/package-windows.sh [BUILD_DIR]
# BUILD_DIR defaults to build-windows-package; a cross-build already
# configured there (the test command's build-windows) is built as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-$root/build-windows-package}")

if [ -f "$dir/CMakeCache.txt" ]; then
    if ! cmake --build "$dir" -j"$(nproc)" --target inkprobe >"$dir.package.log" 2>&1; then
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

sources=("$root/LICENSE" "$root/app/windows/README.txt" "$root/report/json-lines.schema.json")
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
                        stat -c %Y "${sources[@]}" | sort -n | tail -n 1)
fi
export SOURCE_DATE_EPOCH

x86_64-w64-mingw32-strip -o "$stage/inkprobe.exe" "$dir/inkprobe.exe"
cp "$root/report/json-lines.schema.json" "$stage/json-lines.schema.json"
# Notepad before Windows 10 shows a file of LF line ends as one line.
sed 's/\r$//; s/$/\r/' "$root/LICENSE" >"$stage/LICENSE"
sed 's/\r$//; s/$/\r/' "$root/app/windows/README.txt" >"$stage/README.txt"

zip="$dir/$name.zip"
rm -f "$zip" "$dir/SHA256SUMS"
python3 - "$dir/package" "$name" "$zip" "$SOURCE_DATE_EPOCH" <<'PYTHON'
import os, sys, time, zipfile
base, name, path, epoch = sys.argv[1:]
# Zip times are local times of day in two-second steps, from 1980 on.
stamp = time.gmtime(max(int(epoch), 315532800))[:6]
with zipfile.ZipFile(path, "w") as archive:
    for file in ("inkprobe.exe", "json-lines.schema.json", "README.txt", "LICENSE"):
        member = zipfile.ZipInfo(f"{name}/{file}", stamp)
        member.compress_type = zipfile.ZIP_DEFLATED
        member.create_system = 0  # MS-DOS: no Unix owner or mode
        member.external_attr = 0x20  # the archive attribute only
        with open(os.path.join(base, name, file), "rb") as f:
            archive.writestr(member, f.read(), compresslevel=9)
PYTHON
(cd "$dir" && sha256sum "$name.zip" >SHA256SUMS)
echo "$zip"
