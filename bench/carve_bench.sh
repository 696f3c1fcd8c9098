#!/usr/bin/env bash
# The carver against PhotoRec on one quick-formatted FAT32 volume, in the
# same run: the volume is made in $TMPDIR (never committed) with real files
# of the common types (carve_bench_volume.py), some JPEGs in two pieces,
# then formatted again so that only the content is left. Each side's files
# are matched against the manifest by SHA-256; the rates are the volume's
# MiB over each side's whole time (our deep pass and copy; PhotoRec's run),
# and our pass is timed against `cat IMAGE`.
#   bench/carve_bench.sh [BUILD_DIR] [VOLUME_MIB]
# Needs dosfstools, testdisk (photorec), imagemagick, sox, and for the video
# and 7z files ffmpeg and p7zip-full.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mib=${2:-512}
work=$(mktemp -d "${TMPDIR:-/tmp}/carve-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/volume.img

mkfs.fat -F 32 -s 8 -C "$image" $((mib * 1024)) > /dev/null
python3 bench/carve_bench_volume.py "$image" "$work/content" "$work/manifest.tsv"
# The quick format: boot sector, FATs and the root folder written again.
mkfs.fat -F 32 -s 8 "$image" > /dev/null
rm -rf "$work/content"

digests() { find "$1" -type f -exec sha256sum {} + | cut -d' ' -f1 | sort -u; }
matched() {  # files of the manifest whose bytes are among those in $1
  comm -12 <(cut -f3 "$work/manifest.tsv" | sort -u) <(digests "$1") | wc -l
}
two_pieces_matched() {
  comm -12 <(awk -F'\t' '$4 ~ /,/ {print $3}' "$work/manifest.tsv" | sort -u) <(digests "$1") | wc -l
}
total=$(cut -f3 "$work/manifest.tsv" | sort -u | wc -l)  # distinct contents
split=$(awk -F'\t' '$4 ~ /,/' "$work/manifest.tsv" | wc -l)

# Every timed run starts with the image out of the page cache where this
# user may drop it (root), else every run reads it cached.
if [[ -w /proc/sys/vm/drop_caches ]]; then
  cache=cold
  drop() { sync; echo 3 > /proc/sys/vm/drop_caches; }
else
  cache=warm
  drop() { :; }
  cat "$image" > /dev/null
fi
drop
start=$(date +%s.%N)
cat "$image" > /dev/null
cat_seconds=$(echo "$(date +%s.%N) - $start" | bc)

mkdir -p "$work/ours"
drop
"$build/bench/carve_bench" "$image" "$work/ours" > "$work/ours.txt"
value() { awk -v key="$2" '$1 == key {print $2}' "$1"; }
pass=$(value "$work/ours.txt" deep_pass_seconds)
copy=$(value "$work/ours.txt" copy_seconds)
carved=$(value "$work/ours.txt" carved)

mkdir -p "$work/photorec"
drop
start=$(date +%s.%N)
(cd "$work" && photorec /log /d "$work/photorec/out" /cmd "$image" partition_none,options,paranoid,fileopt,everything,enable,search \
  > /dev/null 2>&1) || true
photorec_seconds=$(echo "$(date +%s.%N) - $start" | bc)
photorec_files=$(find "$work/photorec" -type f -path '*out*' | wc -l)

rate() { echo "scale=1; $mib / $1" | bc; }
ours_seconds=$(echo "$pass + $copy" | bc)
echo "volume: $mib MiB FAT32, $total distinct files in its free space, $split of them JPEGs in two pieces; reads $cache"
echo "ours:     $(matched "$work/ours") of $total byte for byte, $(two_pieces_matched "$work/ours") of $split in two pieces;" \
  "$carved findings; pass ${pass}s + copy ${copy}s: $(rate "$ours_seconds") MiB/s"
echo "photorec: $(matched "$work/photorec") of $total byte for byte, $(two_pieces_matched "$work/photorec") of $split in two pieces;" \
  "$photorec_files files; ${photorec_seconds}s: $(rate "$photorec_seconds") MiB/s"
echo "rate ratio (ours / photorec): $(echo "scale=2; $photorec_seconds / $ours_seconds" | bc)"
echo "deep pass ${pass}s against cat ${cat_seconds}s: $(echo "scale=2; $pass / $cat_seconds" | bc) x cat"
# Which manifest files each side missed, for the note.
comm -23 <(cut -f3 "$work/manifest.tsv" | sort -u) <(digests "$work/ours") > "$work/ours-missed"
comm -23 <(cut -f3 "$work/manifest.tsv" | sort -u) <(digests "$work/photorec") > "$work/photorec-missed"
echo "missed by ours: $(grep -F -f "$work/ours-missed" "$work/manifest.tsv" | cut -f1 | tr '\n' ' ')"
echo "missed by photorec: $(grep -F -f "$work/photorec-missed" "$work/manifest.tsv" | cut -f1 | tr '\n' ' ')"
