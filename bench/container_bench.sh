#!/usr/bin/env bash
# Listing and recovery through each container format against the raw image
# they were made from, in the same run: a 256 MiB NTFS volume with 200
# deleted files of 1 MiB, converted by qemu-img, ewfacquire and split. Prints
# each format's time as a multiple of the raw image's; exits 1 when one takes
# more than 1.5 times as long. Needs root (an ntfs-3g mount), qemu-utils, ewf-tools.
#   bench/container_bench.sh path/to/tallowin-cli
set -euo pipefail
cli=$(realpath "$1")
work=$(mktemp -d /tmp/tallowin-container-bench-XXXXXX)
trap 'mountpoint -q "$work/mnt" && umount "$work/mnt"; rm -rf "$work"' EXIT
cd "$work"

truncate -s 256M raw.img
mkntfs -q -F -Q -L BENCH raw.img 2> /dev/null
mkdir mnt
ntfs-3g raw.img mnt
for i in $(seq 1 200); do head -c 1M /dev/urandom > "mnt/file$i.bin"; done
sync
rm mnt/file*.bin
umount mnt

qemu-img convert -f raw -O qcow2 raw.img disk.qcow2
qemu-img convert -f raw -O vhdx raw.img disk.vhdx
qemu-img convert -f raw -O vmdk raw.img disk.vmdk
ewfacquire -u -q -t disk -c fast -S 64MiB raw.img > /dev/null
split -b 64M -d -a 3 --numeric-suffixes=1 raw.img disk.split.

seconds() {  # seconds SOURCE: a scan and a recovery of every finding, best of three
  local best=""
  for _ in 1 2 3; do
    rm -rf out
    local start end
    start=$(date +%s.%N)
    "$cli" scan "$1" > /dev/null 2>&1
    "$cli" recover --out out --all "$1" > /dev/null 2>&1
    end=$(date +%s.%N)
    local took
    took=$(echo "$end - $start" | bc)
    if [[ -z $best ]] || (( $(echo "$took < $best" | bc) )); then best=$took; fi
  done
  mv out "out.$1"
  echo "$best"
}

raw=$(seconds raw.img)
printf '%-12s %8.3f s\n' raw "$raw"
status=0
for source in disk.qcow2 disk.vhdx disk.vmdk disk.E01 disk.split.001; do
  took=$(seconds "$source")
  ratio=$(echo "scale=2; $took / $raw" | bc)
  printf '%-12s %8.3f s  %5.2f x raw\n' "${source#disk.}" "$took" "$ratio"
  diff -rq out.raw.img "out.$source" > /dev/null || { echo "$source: recovered files differ from the raw image's"; status=1; }
  (( $(echo "$ratio <= 1.5" | bc) )) || status=1
done
exit $status
