#!/usr/bin/env bash
# The deep scan of a quick-formatted FAT32 volume against `cat IMAGE >
# /dev/null` in the same run, page cache warm and cold (dropping the page
# cache needs root: sync; echo 3 > /proc/sys/vm/drop_caches), with peak
# memory; how many of the old volume's files are found with their names,
# beside The Sleuth Kit's `fls -r -p` on the same image; then the deep scan
# of a volume whose folders grew while files were written into all of them
# in turn (bench/make_fat_interleaved_volume.sh), then the deep scan of a
# 64 GiB sparse FAT32 volume, for memory bounded by what is found.
#   bash bench/fat_deep_bench.sh [SIZE_MIB]   (default 1024)
# The volumes are made in $TMPDIR (bench/make_fat_format_volume.sh) and
# removed at the end. ROUNDS runs of each (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
rounds=${ROUNDS:-3}
dir=${TMPDIR:-/tmp}/tallowin-fat-deep-bench
mkdir -p "$dir"
image=$dir/formatted.img
trap 'rm -rf "$dir"' EXIT
cmake --build build -j4 --target fat_deep_bench > /dev/null
bench=build/bench/fat_deep_bench
bash bench/make_fat_format_volume.sh "$image" "$size_mib"

seconds() { local start end; start=$(date +%s.%N); "$@"; end=$(date +%s.%N); echo "$end - $start" | bc; }
cat_image() { cat "$image" > /dev/null; }
drop_cache() {
  if [[ -w /proc/sys/vm/drop_caches ]]; then sync; echo 3 > /proc/sys/vm/drop_caches; return 0; fi
  return 1
}

echo "== page cache warm"
cat_image
for ((round = 1; round <= rounds; ++round)); do
  echo "cat: $(seconds cat_image) s"
  "$bench" "$image" "$image.manifest"
done
if drop_cache; then
  echo "== page cache cold"
  for ((round = 1; round <= rounds; ++round)); do
    drop_cache
    echo "cat: $(seconds cat_image) s"
    drop_cache
    "$bench" "$image" "$image.manifest"
  done
else
  echo "== page cache cold: not root, skipped"
fi

if command -v fls > /dev/null; then
  fls -r -p "$image" 2> /dev/null | cut -f2 | sed 's|.*/||' | sort -u > "$dir/fls.names"
  cut -f1 "$image.manifest" | sed 's|.*/||' | sort -u > "$dir/old.names"
  echo "fls -r -p: $(comm -12 "$dir/old.names" "$dir/fls.names" | wc -l) of $(wc -l < "$dir/old.names") files of the old volume listed by name"
else
  echo "The Sleuth Kit (fls) is not installed: no comparison"
fi
rm -f "$image" "$image.manifest"

echo "== $size_mib MiB FAT32 volume of folders grown between their files' content, quick-formatted"
bash bench/make_fat_interleaved_volume.sh "$image" "$size_mib"
for ((round = 1; round <= rounds; ++round)); do
  echo "cat: $(seconds cat_image) s"
  "$bench" "$image" "$image.manifest"
done
rm -f "$image" "$image.manifest"

echo "== 64 GiB sparse FAT32 volume, 32 KiB clusters, freshly formatted"
truncate -s 64G "$dir/sparse.img"
mkfs.vfat -F 32 -s 64 -S 512 "$dir/sparse.img" > /dev/null
"$bench" "$dir/sparse.img"
