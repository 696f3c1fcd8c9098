#!/usr/bin/env bash
# Makes a quick-formatted FAT32 volume whose folders grew while files were
# written into all of them in turn: SIZE_MIB (default 1024) of zeros, 4 KiB
# clusters, 40 folders "Holiday photos D" of 60 files "Picture number F of
# the trip.jpg" (2 to 100 KiB of random bytes), written through mtools file F
# of every folder, then file F+1, so each folder's later clusters lie
# between file content; then mkfs.fat over the same image. Writes IMAGE and
# IMAGE.manifest (one line per file: its path, its size).
#   bash bench/make_fat_interleaved_volume.sh IMAGE [SIZE_MIB]
# Needs: dosfstools, mtools, coreutils.
set -euo pipefail
image=$1
size_mib=${2:-1024}
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo_root/tools/fat_fixture_common.sh"
need_tools mkfs.vfat mcopy mmd
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -f "$image"
truncate -s "${size_mib}M" "$image"
mkfs.vfat -F 32 -s 8 -S 512 -n HOLIDAY "$image" >/dev/null
: >"$image.manifest"
for d in $(seq 0 39); do
  mmd -i "$image" "::/Holiday photos $d"
  mkdir -p "$work/Holiday photos $d"
done
for f in $(seq 0 59); do
  for d in $(seq 0 39); do
    name="Picture number $f of the trip.jpg"
    size=$((((d * 60 + f) * 7919) % 99 * 1024 + 2048 + (d * 61 + f) % 1000))
    head -c "$size" /dev/urandom >"$work/Holiday photos $d/$name"
    printf '%s/%s\t%s\n' "Holiday photos $d" "$name" "$size" >>"$image.manifest"
    mcopy -i "$image" "$work/Holiday photos $d/$name" "::/Holiday photos $d/"
  done
done
mkfs.vfat -F 32 -s 8 -S 512 -n NEWCARD "$image" >/dev/null
