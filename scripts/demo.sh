#!/usr/bin/env bash
# Installs what is needed, builds inkprobe and runs it on the bundled
# recordings of real tablets, replayed through umockdev exactly as the
# devices would answer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh build --target inkprobe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

umockdev_args=()
event=1
for description in tests/fixtures/devices/*.evemu; do
    name=$(basename "$description" .evemu)
    scripts/evemu-to-umockdev -n "$event" -o "$work/$name" "$description"
    umockdev_args+=(-d "$work/$name.umockdev" -i "/dev/input/event$event=$work/$name.ioctl")
    event=$((event + 1))
done

umockdev-run "${umockdev_args[@]}" -- build/inkprobe "$@"
