#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers on) and runs each one after the other for a bounded time,
# seeded with the fixture images. A crash stops the script with its input
# left in build-fuzz/crashes/<target>/; copy it to fuzz/regressions/<target>/
# so the tests keep running it.
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_TARGETS   the targets to run (default all)
#   FUZZ_RUNS      stop a target after this many executions instead (optional)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
read -r -a targets <<< "${FUZZ_TARGETS:-fat_scan fat_recover fat_deep ntfs_record ntfs_scan_recover ntfs_deep exfat_scan_recover exfat_deep lznt1 preview_content container carve}"
build=build-fuzz
# A compiler cache, where one is installed, makes a second run cheap; paths
# are taken relative to the checkout, so another clone shares its entries.
launcher=()
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTALLOWIN_FUZZ=ON -DTALLOWIN_BUILD_TESTS=OFF -DTALLOWIN_BUILD_BENCH=OFF "${launcher[@]}" > /dev/null
cmake --build "$build" --target make_seed "${targets[@]/%/_fuzzer}"

# Seeds: the fixture images in sparse form for the volume targets; the
# records of the NTFS fixtures for the record layer.
seeds=$build/seeds
mkdir -p "$seeds"/{fat,ntfs,exfat,records}
for image in tests/fixtures/fat/*.img; do
  "$build/fuzz/make_seed" "$image" "$seeds/fat/$(basename "$image").seed"
done
for image in tests/fixtures/exfat/*.img; do
  "$build/fuzz/make_seed" "$image" "$seeds/exfat/$(basename "$image").seed"
done
for image in tests/fixtures/ntfs/*.img; do
  "$build/fuzz/make_seed" "$image" "$seeds/ntfs/$(basename "$image").seed"
  "$build/fuzz/make_seed" --records "$image" "$seeds/records/$(basename "$image")"
done
# Volumes whose first sector is gone, read through the copy of their boot
# region.
for image in fat/fat32.img exfat/exfat4k.img ntfs/ntfs4k.img; do
  damaged=$build/damaged-$(basename "$image")
  cp "tests/fixtures/$image" "$damaged"
  dd if=/dev/zero of="$damaged" bs=512 count=1 conv=notrunc status=none
  "$build/fuzz/make_seed" "$damaged" "$seeds/$(dirname "$image")/damaged-$(basename "$image").seed"
  rm -f "$damaged"
done
# Seeds list sectors in order, so their first bytes are the boot sector and
# the file system's own structures: longer inputs add only file content.
max_len() {
  case "$1" in
    fat_*) echo "-max_len=65536" ;;
    ntfs_scan_recover | ntfs_deep) echo "-max_len=131072" ;;
    exfat_scan_recover | exfat_deep) echo "-max_len=131072" ;;
    container) echo "-max_len=65536" ;;
    carve) echo "-max_len=65536" ;;
    *) echo "" ;;
  esac
}
seed_dir() {
  case "$1" in
    fat_*) echo "$seeds/fat" ;;
    ntfs_record) echo "$seeds/records" ;;
    ntfs_*) echo "$seeds/ntfs" ;;
    exfat_*) echo "$seeds/exfat" ;;
    container) echo "tests/fixtures/containers" ;;
    *) echo "" ;;
  esac
}

for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  crashes=$build/crashes/$target
  mkdir -p "$corpus" "$crashes" "fuzz/regressions/$target"
  limits=(-max_total_time="$seconds")
  [[ -n ${FUZZ_RUNS:-} ]] && limits+=(-runs="$FUZZ_RUNS")
  echo "== $target"
  # shellcheck disable=SC2046
  "$build/fuzz/${target}_fuzzer" "${limits[@]}" $(max_len "$target") -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" $(seed_dir "$target") "fuzz/regressions/$target"
done
