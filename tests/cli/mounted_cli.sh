#!/usr/bin/env bash
# Writes next to a mounted volume (run as root): an image behind a loop
# device, an image that is the source of a FUSE mount (ntfs-3g, fusefat) and
# the loop device itself are refused by the wipe, and recover's same-volume
# guard refuses a target folder on them before anything is created, bad
# --index numbers included.
set -uo pipefail
cli=$1
fixtures=$2
work=$(mktemp -d /tmp/tallowin-mounted-cli-XXXXXX)
mnt=$work/mnt
loop=""
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [[ -n $loop ]] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "must run as root to mount a volume"
mkdir "$mnt"

# Runs the command line with standard input closed; $status and $work/err hold the outcome.
run() { "$cli" "$@" < /dev/null > "$work/out" 2> "$work/err"; status=$?; }

# The checks for one mounted volume whose source is $source and whose
# image file is $image.
check_mounted() {
  local what=$1 source=$2 image=$3
  local sum_before
  sum_before=$(sha256sum < "$image")
  run wipe --yes --all "$source"
  [[ $status -eq 2 ]] || fail "$what: the wipe of a mounted source exited $status: $(cat "$work/err")"
  grep -q "is mounted at $mnt" "$work/err" || fail "$what: the refusal does not name the mount: $(cat "$work/err")"
  [[ $(sha256sum < "$image") == "$sum_before" ]] || fail "$what: the refused wipe changed the image"

  for choice in --all "--index 99999"; do
    # shellcheck disable=SC2086
    run recover --out "$mnt/rescued/deep" $choice "$source"
    [[ $status -eq 2 ]] || fail "$what: recover $choice onto the mounted volume exited $status"
    grep -q "the volume being recovered" "$work/err" || fail "$what: recover $choice: no guard: $(cat "$work/err")"
    [[ ! -e $mnt/rescued ]] || fail "$what: recover $choice created the target folder before refusing"
  done
  [[ $(sha256sum < "$image") == "$sum_before" ]] || fail "$what: a refused recovery changed the image"
}

# ext4 on a loop device (the kernel has no FAT driver here): by image and by device.
truncate -s 32M "$work/ext4.img"
mkfs.ext4 -q -F "$work/ext4.img" || fail "mkfs.ext4 failed"
loop=$(losetup --find --show "$work/ext4.img") || fail "losetup cannot attach the image"
mount "$loop" "$mnt" || fail "cannot mount $loop"
check_mounted "loop image" "$work/ext4.img" "$work/ext4.img"
check_mounted "loop device" "$loop" "$work/ext4.img"
umount "$mnt"

# Unmounted, the loop device's image may be recovered next to it; a bad
# --index is refused before the target folder is made.
run recover --out "$work/rescued" --index 99999 "$work/ext4.img"
[[ $status -eq 2 ]] || fail "a bad --index exited $status"
[[ ! -e $work/rescued ]] || fail "a bad --index left the target folder behind"
losetup -d "$loop"
loop=""

# NTFS through ntfs-3g, FAT16 through fusefat: FUSE mounts whose source is the image.
cp "$fixtures/ntfs/ntfs4k.img" "$work/ntfs.img"
ntfs-3g "$work/ntfs.img" "$mnt" || fail "ntfs-3g cannot mount the image"
check_mounted "ntfs-3g" "$work/ntfs.img" "$work/ntfs.img"
umount "$mnt"
cp "$fixtures/fat/fat16.img" "$work/fat.img"
fusefat -o rw+,fsname="$work/fat.img" "$work/fat.img" "$mnt" || fail "fusefat cannot mount the image"
check_mounted "fusefat" "$work/fat.img" "$work/fat.img"
umount "$mnt"

# Once unmounted, the same wipe goes ahead.
run wipe --yes --index 0 "$work/fat.img"
[[ $status -eq 0 ]] || fail "the wipe of the unmounted image exited $status: $(cat "$work/err")"
echo "mounted volumes: all checks passed"
