#!/usr/bin/env bash
# The NTFS deep scan of a quick-formatted volume, next to `cat IMAGE >
# /dev/null` and The Sleuth Kit's `fls -r -d`, in one run:
#   1. a 1 GiB image filled with pseudo-random bytes (so that every byte is
#      really read), formatted with mkntfs, given a few thousand files in
#      folders through ntfs-3g (some deleted), then quick-formatted with
#      mkntfs -Q over the same image;
#   2. cat and the deep pass (bench/ntfs_deep_bench) with the page cache warm,
#      then each after dropping it (root only), with dd reading in blocks as
#      large as the pass's beside them;
#   3. what fls -r -d and fls -r list on it;
#   4. the same files on a 64 GiB sparse image: time and peak memory of the
#      deep pass, whose holes are not read.
# The volumes are made in WORK_DIR and removed at the end; nothing is kept.
#
#   bash bench/ntfs_deep_bench.sh BUILD_DIR [WORK_DIR] [FILES]
set -euo pipefail
build=${1:?usage: ntfs_deep_bench.sh BUILD_DIR [WORK_DIR] [FILES]}
work=${2:-/tmp/tallowin-ntfs-deep-bench}
files=${3:-3000}
bench=$build/bench/ntfs_deep_bench
for tool in mkntfs ntfs-3g fls python3 mountpoint; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 1; }
done
[[ -x $bench ]] || { echo "$bench is not built"; exit 1; }
mkdir -p "$work/mnt"
mnt=$work/mnt
pid=
cleanup() {
  if mountpoint -q "$mnt"; then umount "$mnt" || true; fi
  if [[ -n $pid ]]; then wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# fill IMAGE: folders of files of 2 to 48 KiB, every fifth deleted.
fill() {
  ntfs-3g -o no_detach "$1" "$mnt" > "$work/ntfs-3g.log" 2>&1 &
  pid=$!
  for _ in $(seq 200); do mountpoint -q "$mnt" && break; sleep 0.05; done
  mountpoint -q "$mnt" || { cat "$work/ntfs-3g.log"; exit 1; }
  python3 - "$mnt" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(26)
for i in range(count):
    folder = os.path.join(root, "folder%03d" % (i // 100), "sub%d" % (i % 3))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "file%05d.bin" % i)
    with open(path, "wb") as out:
        out.write(rng.randbytes(rng.randint(2, 48) * 1024))
    if i % 5 == 4:
        os.remove(path)
PY
  umount "$mnt"
  wait "$pid"
  pid=
}

drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }
seconds() { /usr/bin/time -f %e -o "$work/t" "$@" > /dev/null 2>&1; cat "$work/t"; }

image=$work/volume.img
echo "== making a 1 GiB volume with $files files"
head -c 1G /dev/urandom > "$image"
mkntfs -F -q -Q -c 4096 "$image" > /dev/null 2>&1
fill "$image"
mkntfs -F -q -Q -c 4096 "$image" > /dev/null 2>&1   # the quick format

echo "== page cache warm"
cat "$image" > /dev/null
cat_warm=$(seconds cat "$image")
"$bench" "$image" | tee "$work/warm.txt"
echo "cat $cat_warm s"
if [[ $(id -u) == 0 ]]; then
  echo "== page cache cold"
  drop_caches
  cat_cold=$(seconds cat "$image")
  drop_caches
  dd_cold=$(seconds dd if="$image" of=/dev/null bs=4M)
  drop_caches
  "$bench" "$image" | tee "$work/cold.txt"
  echo "cat $cat_cold s (dd with 4 MiB reads: $dd_cold s)"
else
  echo "== page cache cold: needs root, skipped"
fi
for run in warm cold; do
  [[ -f $work/$run.txt ]] || continue
  deep=$(awk '/^deep pass/{print $3}' "$work/$run.txt")
  c=$([[ $run == warm ]] && echo "$cat_warm" || echo "$cat_cold")
  awk -v d="$deep" -v c="$c" -v r="$run" 'BEGIN{printf "%s: deep pass %.2f s, cat %.2f s: %.2fx the speed of cat\n", r, d, c, c / d}'
done

echo "== every file live before the format, recovered and compared"
"$bench" "$image" "$work/recovered" | tail -1
python3 - "$work/recovered/Old volume" "$files" <<'PY'
import hashlib, os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(26)
same = differ = missing = 0
for i in range(count):
    content = rng.randbytes(rng.randint(2, 48) * 1024)
    if i % 5 == 4:
        continue  # deleted before the format
    path = os.path.join(root, "folder%03d" % (i // 100), "sub%d" % (i % 3), "file%05d.bin" % i)
    if not os.path.exists(path):
        missing += 1
    elif hashlib.sha256(open(path, "rb").read()).digest() == hashlib.sha256(content).digest():
        same += 1
    else:
        differ += 1
print("%d of %d byte for byte, %d differ, %d missing" % (same, same + differ + missing, differ, missing))
PY
rm -rf "$work/recovered"

echo "== The Sleuth Kit"
echo "fls -r -d lists $(fls -r -d "$image" 2>/dev/null | wc -l) entries; fls -r lists $(fls -r "$image" 2>/dev/null | wc -l)"

echo "== a 64 GiB sparse volume with the same files"
rm -f "$image"
sparse=$work/sparse.img
truncate -s 64G "$sparse"
mkntfs -F -q -Q -c 4096 "$sparse" > /dev/null 2>&1
fill "$sparse"
mkntfs -F -q -Q -c 4096 "$sparse" > /dev/null 2>&1
echo "allocated on disk: $(du -h "$sparse" | cut -f1)"
"$bench" "$sparse"
