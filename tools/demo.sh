#!/usr/bin/env bash
# Set-up and first run: installs what is missing, builds, and lists the
# deleted files of the sample FAT12 image shipped in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build --target tallowin-cli -- -j"$(nproc)"
./build/src/cli/tallowin-cli scan tests/fixtures/fat/fat12.img
