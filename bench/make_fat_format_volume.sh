#!/usr/bin/env bash
# Makes the deep scan benchmark's volume: a FAT32 image of SIZE_MIB (default
# 1024) with 4 KiB clusters, first filled with random bytes (as a used card
# is full of old content), then formatted and filled through mtools with
# folders of files, a few of them deleted, then quick-formatted with
# mkfs.fat over the same image. Writes IMAGE and IMAGE.manifest (one line per
# file of the old volume: its path, its size). File names are unique, so a
# listing can be matched by name alone.
#   bash bench/make_fat_format_volume.sh IMAGE [SIZE_MIB]
# Needs: dosfstools, mtools, coreutils.
set -euo pipefail
image=$1
size_mib=${2:-1024}
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$repo_root/tools/fat_fixture_common.sh"
need_tools mkfs.vfat mcopy mmd mdel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dd if=/dev/urandom of="$image" bs=1M count="$size_mib" status=none
mkfs.vfat -F 32 -s 8 -S 512 -n OLDCARD "$image" >/dev/null
: >"$image.manifest"
# 24 folders (8 of them inside others) of 60 files each, 1 to 300 KiB.
folders=()
for top in $(seq 1 16); do folders+=("Folder $top"); done
for sub in $(seq 1 8); do folders+=("Folder $sub/Inner $sub"); done
n=0
for folder in "${folders[@]}"; do
  mmd -i "$image" "::/$folder"
  rm -f "$work"/*
  for i in $(seq 1 60); do
    n=$((n + 1))
    name="File $n.dat"
    size=$(((n * 7919) % 300 * 1024 + 1024))
    head -c "$size" /dev/urandom >"$work/$name"
    printf '%s/%s\t%s\n' "$folder" "$name" "$size" >>"$image.manifest"
  done
  mcopy -i "$image" "$work"/* "::/$folder/"
done
# A few deleted before the format.
for n in 5 77 300 901; do
  path=$(sed -n "/\/File $n\.dat\t/p" "$image.manifest" | cut -f1)
  mdel -i "$image" "::/$path"
done
mkfs.vfat -F 32 -s 8 -S 512 -n NEWCARD "$image" >/dev/null
