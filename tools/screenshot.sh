#!/usr/bin/env bash
# The README's picture of the window: tallowin starts under a virtual X
# display on the shipped sample image, scans it, checks two rows, selects a
# third for its preview, and saves the window as docs/tallowin-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-docs/tallowin-window.png}
if [[ ! -x build/src/app/tallowin ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build build --target tallowin -- -j"$(nproc)"
fi
# A settings folder of its own, so the picture shows the defaults and the
# user's settings stay untouched.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb \
  xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" \
  ./build/src/app/tallowin --no-devices --screenshot "$output" tests/fixtures/fat/fat12.img
echo "Saved $output"
