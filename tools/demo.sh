#!/usr/bin/env bash
# Set-up and first run: installs what is missing, builds both programs, and
# opens the window on the sample FAT12 image shipped in the repository; without
# a display, lists the sample's deleted files with the command line instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build --target tallowin-cli tallowin -- -j"$(nproc)"
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  ./build/src/app/tallowin tests/fixtures/fat/fat12.img
else
  ./build/src/cli/tallowin-cli scan tests/fixtures/fat/fat12.img
fi
