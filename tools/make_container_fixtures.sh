#!/usr/bin/env bash
# Makes tests/fixtures/containers: the FAT12 and NTFS fixtures, and a small
# MBR disk holding the FAT12 one as its partition, converted into the
# containers people hold (QCOW2, VHDX, VMDK, E01) and split into raw pieces,
# each by the format's own tool. The tests read them and expect exactly the
# raw image's listing and bytes.
# Needs qemu-utils, ewf-tools and fdisk.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/tests/fixtures/containers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# The partitioned disk: 1 MiB of table and gap, then the FAT12 volume.
fat12=$root/tests/fixtures/fat/fat12.img
disk=$work/mbrdisk.img
truncate -s $((1024 * 1024 + $(stat -c %s "$fat12"))) "$disk"
printf 'label: dos\nstart=2048, type=1\n' | sfdisk -q "$disk"
dd if="$fat12" of="$disk" bs=1M seek=1 conv=notrunc status=none

convert() {  # NAME RAW [nosplit]
  local name=$1 raw=$2 nosplit=${3:-}
  qemu-img convert -f raw -O qcow2 -c "$raw" "$out/$name.qcow2"
  qemu-img convert -f raw -O vhdx -o block_size=1M,log_size=1M "$raw" "$out/$name.vhdx"
  qemu-img convert -f raw -O vmdk "$raw" "$out/$name.vmdk"
  # The pieces have names that no other container's tool would give.
  rm -f "$out/$name.split."*
  [[ -n $nosplit ]] || split -b 512K -d -a 3 --numeric-suffixes=1 "$raw" "$out/$name.split."
  rm -f "$out/$name.E01"
  ewfacquire -u -q -t "$out/$name" -c fast -f encase6 -S 1MiB -C case -D "$name" -e tests -E 1 -N none \
    "$raw" > /dev/null
}

convert fat12 "$fat12"
convert ntfs512 "$root/tests/fixtures/ntfs/ntfs512.img"
convert mbrdisk "$disk" nosplit

# Damaged containers: cut short after the header, and both headers of a
# VHDX overwritten (its signature at the start still names the format).
head -c 4096 "$out/fat12.qcow2" > "$out/damaged-short.qcow2"
cp "$out/fat12.vhdx" "$out/damaged-header.vhdx"
for header in 65536 131072; do
  printf 'XXXXXXXXXXXXXXXX' | dd of="$out/damaged-header.vhdx" bs=1 seek=$header conv=notrunc status=none
done
truncate -s 1M "$out/damaged-header.vhdx"
head -c 2048 "$out/fat12.E01" > "$out/damaged-short.E01"
ls -l "$out"
