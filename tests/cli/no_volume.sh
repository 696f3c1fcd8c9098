#!/usr/bin/env bash
# A source without a FAT or NTFS volume: after " ERROR: Drive Error" the log
# says what the source holds instead (the partitions of its table and their
# file systems, another file system, nothing known) and, for a disk without
# a table, where its volume may start. Disks are made with sfdisk, mkfs.ext4
# and mkswap at run time.
set -uo pipefail
cli=$1
fixtures=$2
sfdisk=$3
work=$(mktemp -d /tmp/tallowin-no-volume-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
PATH=$PATH:/usr/sbin:/sbin

run() { "$cli" "$@" < /dev/null > "$work/out" 2> "$work/err"; status=$?; }
# expect_lines IMAGE LINE...: the lines that follow the drive error, in order, and status 1.
expect_lines() {
  local what=$1
  shift
  [[ $status -eq 1 ]] || fail "$what: exit status $status, expected 1: $(cat "$work/err")"
  local expected
  expected=$(printf '%s\n' " ERROR: Drive Error" "$@")
  grep -A $# -x " ERROR: Drive Error" "$work/err" > "$work/after" || fail "$what: no drive error: $(cat "$work/err")"
  [[ $(cat "$work/after") == "$expected" ]] || fail "$what: after the drive error
$(cat "$work/after")
expected
$expected"
}
mib=1048576

# A disk whose table lists an ext4 partition and a swap area only.
disk=$work/linux.img
truncate -s $((8 * mib)) "$disk"
printf 'label: dos\nstart=2048, size=10240, type=83\nstart=12288, size=4096, type=82\n' | "$sfdisk" -q "$disk" || fail "sfdisk"
truncate -s $((5 * mib)) "$work/ext4.img"
mkfs.ext4 -q -F "$work/ext4.img" > /dev/null || fail "mkfs.ext4"
dd if="$work/ext4.img" of="$disk" bs=512 seek=2048 conv=notrunc status=none
truncate -s $((2 * mib)) "$work/swap.img"
mkswap "$work/swap.img" > /dev/null 2>&1 || fail "mkswap"
dd if="$work/swap.img" of="$disk" bs=512 seek=12288 conv=notrunc status=none
run scan "$disk"
expect_lines "ext4 disk" " $disk: none of its partitions holds a FAT or NTFS volume (1: ext4, 2: Linux swap)"
# Read at the ext4 partition's start, the volume there is named.
run scan --offset $mib "$disk"
expect_lines "ext4 at its offset" " $disk: the volume at offset $mib is ext4, not FAT or NTFS"

# A blank image: nothing known anywhere, and the hint for a lost table.
truncate -s $((4 * mib)) "$work/blank.img"
run scan "$work/blank.img"
expect_lines "blank image" " $work/blank.img: no boot sector of a known file system at offset 0" \
  " If this disk's partition table is gone, scan the volume with tallowin-cli --offset and its start in bytes"

# A table whose FAT partition was overwritten: the partition's type is named.
disk=$work/overwritten.img
truncate -s $((4 * mib)) "$disk"
printf 'label: dos\nstart=2048, size=2880, type=c\n' | "$sfdisk" -q "$disk" || fail "sfdisk"
dd if="$fixtures/fat/fat12.img" of="$disk" bs=512 seek=2048 conv=notrunc status=none
dd if=/dev/zero of="$disk" bs=512 seek=2048 count=64 conv=notrunc status=none
run scan "$disk"
expect_lines "overwritten FAT partition" " $disk: none of its partitions holds a FAT or NTFS volume (1: no known file system, type 0x0c)"

# A disk whose table is gone but whose FAT volume is intact at 1 MiB: the
# log names the offset, and a scan there lists what the volume alone does.
disk=$work/no-table.img
truncate -s $((4 * mib)) "$disk"
dd if="$fixtures/fat/fat12.img" of="$disk" bs=512 seek=2048 conv=notrunc status=none
run scan "$disk"
expect_lines "lost table" " $disk: no boot sector of a known file system at offset 0" \
  " A FAT or NTFS boot sector lies at offset $mib: if the disk's partition table is gone, scan it with tallowin-cli --offset $mib"
run scan "$fixtures/fat/fat12.img"
alone=$(cat "$work/out")
run scan --offset $mib "$disk"
[[ $status -eq 0 && $(cat "$work/out") == "$alone" ]] || fail "scan --offset $mib: status $status: $(cat "$work/err")"

# A FAT32 volume whose first sector is gone leaves its copy at sector 6,
# which is no volume's start: the volume starts six sectors before it, and
# read there it is read through the copy.
disk=$work/fat32-copy.img
truncate -s $((40 * mib)) "$disk"
dd if="$fixtures/fat/fat32.img" of="$disk" bs=512 seek=2048 conv=notrunc status=none
dd if=/dev/zero of="$disk" bs=512 seek=2048 count=1 conv=notrunc status=none
run scan "$disk"
expect_lines "FAT32 copy only" " $disk: no boot sector of a known file system at offset 0" \
  " A FAT or NTFS boot sector lies at offset $mib: if the disk's partition table is gone, scan it with tallowin-cli --offset $mib"

# Volumes whose first sector is damaged are read through the copy of their
# boot region (FAT32 at sector 6, exFAT at sector 12, NTFS in the last
# sector): the same rows as the intact volume, a line in the log, and
# nothing written, a wipe included. As a partition of a disk too.
for fixture in fat/fat32.img exfat/exfat4k.img ntfs/ntfs4k.img; do
  damaged=$work/damaged-$(basename "$fixture")
  cp "$fixtures/$fixture" "$damaged"
  dd if=/dev/zero of="$damaged" bs=512 count=1 conv=notrunc status=none
  run scan --json "$fixtures/$fixture"
  intact=$(cat "$work/out")
  run scan --json "$damaged"
  [[ $status -eq 0 && $(cat "$work/out") == "$intact" ]] || fail "$fixture damaged: status $status: $(cat "$work/err")"
  grep -q '^ The boot sector is damaged: the volume is read through its copy at sector [0-9]*, and nothing is written to it$' \
    "$work/err" || fail "$fixture damaged said: $(cat "$work/err")"
  before=$(sha256sum < "$damaged")
  run wipe --all --yes "$damaged"
  [[ $status -ne 0 && $(sha256sum < "$damaged") == "$before" ]] || fail "$fixture damaged: a wipe wrote: status $status"
  run info "$damaged"
  grep -q '^  Boot sector:   damaged; read from its copy at sector ' "$work/out" || fail "info $fixture damaged: $(cat "$work/out")"
done
disk=$work/damaged-partition.img
truncate -s $((40 * mib)) "$disk"
printf 'label: dos\nstart=2048, type=c\n' | "$sfdisk" -q "$disk" || fail "sfdisk"
dd if="$work/damaged-fat32.img" of="$disk" bs=512 seek=2048 conv=notrunc status=none
run scan --json "$fixtures/fat/fat32.img"
intact=$(cat "$work/out")
run scan --json "$disk"
[[ $status -eq 0 && $(cat "$work/out") == "$intact" ]] && grep -qF "Partition 1 of $disk: FAT32" "$work/err" ||
  fail "a damaged FAT32 partition: status $status: $(cat "$work/err")"
# A whole disk read as one volume is not taken for the NTFS partition that
# ends it, whose copy of its boot sector is the disk's last sector.
disk=$work/ntfs-last.img
truncate -s $((8 * mib + mib)) "$disk"
printf 'label: dos\nstart=2048, type=7\n' | "$sfdisk" -q "$disk" || fail "sfdisk"
dd if="$fixtures/ntfs/ntfs4k.img" of="$disk" bs=512 seek=2048 conv=notrunc status=none
run scan --offset 0 "$disk"
[[ $status -eq 1 ]] && grep -qF 'Drive Error' "$work/err" && ! grep -q 'copy at sector' "$work/err" ||
  fail "a disk ending in an NTFS partition, read whole: status $status: $(cat "$work/err")"
echo "ok"
