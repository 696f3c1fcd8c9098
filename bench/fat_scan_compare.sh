#!/usr/bin/env bash
# Runs fat_scan_bench of earlier commits and of this checkout in the same
# run, round after round, so that the figures of the normal FAT scan compare
# on the same machine under the same load.
#   bash bench/fat_scan_compare.sh [COMMIT...]   (default: 8416d41 d5aaac1)
# 8416d41 is main before the walk past a deleted folder's first cluster and
# the search for folders no path reaches came in; d5aaac1 is main with that
# search still in the normal scan. Each commit is exported with git archive
# into $TMPDIR and built there (RelWithDebInfo, the bench target only); this
# checkout's bench comes from build/.
#   ROUNDS   rounds of runs (default 3)
#   DENSE=1  also scans a copy of the bench volume with its holes written out
#            as zeros, as a device holds them (the benches' volumes are
#            sparse, and a sparse image's holes are never read), with each
#            commit's command line: wall time with the page cache dropped
#            (root) and warm, and the read requests strace counts
set -euo pipefail
cd "$(dirname "$0")/.."
commits=("$@")
((${#commits[@]})) || commits=(8416d41 d5aaac1)
rounds=${ROUNDS:-3}
tmp=${TMPDIR:-/tmp}/tallowin-fat-scan-compare
mkdir -p "$tmp"
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
declare -A bench
for commit in "${commits[@]}"; do
  src=$tmp/$commit
  if [[ ! -x $src/build/bench/fat_scan_bench ]]; then
    rm -rf "$src" && mkdir -p "$src"
    git archive "$commit" | tar -x -C "$src"
    cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" > /dev/null
    CCACHE_BASEDIR=$src CCACHE_NOHASHDIR=1 cmake --build "$src/build" -j4 --target fat_scan_bench > /dev/null
  fi
  bench[$commit]=$src/build/bench/fat_scan_bench
done
cmake --build build -j4 --target fat_scan_bench > /dev/null
bench[this]=build/bench/fat_scan_bench
for ((round = 1; round <= rounds; ++round)); do
  for name in "${commits[@]}" this; do
    echo "== round $round: $name"
    "${bench[$name]}" "$tmp/volume-$name.img" || echo "(exit status $?)"
  done
done

[[ ${DENSE:-} == 1 ]] || exit 0
declare -A cli
for commit in "${commits[@]}"; do
  src=$tmp/$commit
  CCACHE_BASEDIR=$src CCACHE_NOHASHDIR=1 cmake --build "$src/build" -j4 --target tallowin-cli > /dev/null
  cli[$commit]=$src/build/src/cli/tallowin-cli
done
cmake --build build -j4 --target tallowin-cli > /dev/null
cli[this]=build/src/cli/tallowin-cli
build/bench/fat_scan_bench "$tmp/sparse.img" keep > /dev/null
cp --sparse=never "$tmp/sparse.img" "$tmp/dense.img"
rm -f "$tmp/sparse.img"
seconds() { local start end; start=$(date +%s.%N); "$@" > /dev/null 2>&1; end=$(date +%s.%N); echo "$end - $start" | bc; }
for ((round = 1; round <= rounds; ++round)); do
  for name in "${commits[@]}" this; do
    cold=-
    if [[ -w /proc/sys/vm/drop_caches ]]; then sync; echo 3 > /proc/sys/vm/drop_caches; cold=$(seconds "${cli[$name]}" scan --jsonl "$tmp/dense.img"); fi
    echo "dense volume, $name: cold $cold s, warm $(seconds "${cli[$name]}" scan --jsonl "$tmp/dense.img") s"
  done
done
if command -v strace > /dev/null; then
  for name in "${commits[@]}" this; do
    strace -f -e trace=pread64 -o "$tmp/strace.txt" "${cli[$name]}" scan --jsonl "$tmp/dense.img" > /dev/null 2>&1
    awk -v name="$name" '/pread64\(/ {n++; split($0, a, "= "); s += a[length(a)]}
      END {printf "dense volume, %s: %d read requests, %.1f MiB (the whole command, its probe included)\n", name, n, s / 1048576}' "$tmp/strace.txt"
  done
fi
rm -f "$tmp/dense.img" "$tmp/strace.txt"
