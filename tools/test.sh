#!/usr/bin/env bash
# The whole test suite: a normal build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer. In each, the tests that
# need the desktop's disk services (label udisks) run last, under
# tools/with_udisks.sh, which starts what is not running and stops it after.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
# A compiler cache, where one is installed, makes a second run cheap; paths
# are taken relative to the checkout, so another clone shares its entries.
launcher=()
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

werror=OFF; [[ -n "${CI:-}" ]] && werror=ON  # warnings fail CI builds
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOWIN_WERROR=$werror "${launcher[@]}" > /dev/null
cmake --build build -- -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -LE udisks
bash tools/with_udisks.sh ctest --test-dir build --output-on-failure -L udisks

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLOWIN_SANITIZE=ON -DTALLOWIN_BUILD_BENCH=OFF -DTALLOWIN_WERROR=$werror "${launcher[@]}" > /dev/null
cmake --build build-asan -- -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE udisks
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp \
  bash tools/with_udisks.sh ctest --test-dir build-asan --output-on-failure -L udisks
