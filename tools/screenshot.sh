#!/usr/bin/env bash
# The README's pictures of the window: tallowin starts under a virtual X
# display on a whole-disk image with two partitions (the FAT12 and the NTFS
# sample, behind an MBR made by sfdisk), scans both, checks two rows,
# selects a third for its preview, and saves the window. It does so in
# English (docs/tallowin-window.png, with the Filter dialog as
# docs/tallowin-filter.png), German (docs/tallowin-window-de.png), Japanese
# (docs/tallowin-window-ja.png) and with a
# dark Fusion palette (docs/tallowin-window-dark.png); and the Create Disk
# Image dialog after a copy of that disk (docs/tallowin-image-dialog.png,
# alone with --image-dialog [OUT.png]).
#
#   tools/screenshot.sh                          the pictures above
#   tools/screenshot.sh OUT.png [CODE] [ARGS...] one picture, in the language
#                                                CODE (a file name of
#                                                src/lang/strings), with more
#                                                arguments for tallowin
#                                                (--dark); QT_SCALE_FACTOR is
#                                                passed on
#   tools/screenshot.sh --udisks [OUT.png]       the drive list as UDisks2
#                                                describes the machine's
#                                                devices, with the FAT12
#                                                sample on a loop device
#                                                (docs/tallowin-drives-udisks.png;
#                                                root, through tools/with_udisks.sh)
#   tools/screenshot.sh --carved [OUT.png]       a deep scan's carved files
#                                                with a picture's preview
#   SHOT_IMAGE=IMG tools/screenshot.sh OUT.png   the same of another image
#                                                (docs/tallowin-window-exfat.png
#                                                is of tests/fixtures/exfat/exfat4k.img;
#                                                docs/tallowin-window-deep.png of
#                                                tests/fixtures/fat/format32.img with
#                                                --deep: the Deep scan box checked,
#                                                the first carved file selected)
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -x build/src/app/tallowin ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build build --target tallowin -- -j"$(nproc)"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The whole-disk image: an MBR with a FAT12 and an NTFS partition, each a
# copy of a sample volume, 1 MiB apart.
disk=$work/disk.img
fat=tests/fixtures/fat/fat12.img
ntfs=tests/fixtures/ntfs/ntfs512.img
fat_sectors=$(( $(stat -c %s "$fat") / 512 ))
ntfs_sectors=$(( $(stat -c %s "$ntfs") / 512 ))
ntfs_start=$(( 2048 + (fat_sectors + 2047) / 2048 * 2048 ))
truncate -s $(( (ntfs_start + ntfs_sectors) * 512 )) "$disk"
printf 'label: dos\nstart=2048, size=%d, type=1\nstart=%d, size=%d, type=7\n' \
  "$fat_sectors" "$ntfs_start" "$ntfs_sectors" | sfdisk -q "$disk"
dd if="$fat" of="$disk" bs=512 seek=2048 conv=notrunc status=none
dd if="$ntfs" of="$disk" bs=512 seek="$ntfs_start" conv=notrunc status=none
if [[ -n ${SHOT_IMAGE:-} ]]; then
  cp "$SHOT_IMAGE" "$disk"
fi
# --carved [OUT.png]: a 64 MiB FAT32 volume of real pictures, documents and
# audio made as the carving benchmark makes its own, quick-formatted so that
# only the content is left, after a deep scan with the first carved file's
# preview (docs/tallowin-window-carved.png).
if [[ ${1:-} == --carved ]]; then
  mkfs.fat -F 32 -s 8 -C "$work/carved.img" $((64 * 1024)) > /dev/null 2>&1
  python3 bench/carve_bench_volume.py "$work/carved.img" "$work/content" "$work/manifest.tsv" > /dev/null
  mkfs.fat -F 32 -s 8 "$work/carved.img" > /dev/null 2>&1
  mv "$work/carved.img" "$disk"
  set -- "${2:-docs/tallowin-window-carved.png}" en --deep
fi

# shot OUT CODE [EXTRA ARGS...]: the window in one language, in a settings
# folder of its own, so the user's settings stay untouched.
shot() {
  local output=$1 code=$2
  shift 2
  local config
  config=$(mktemp -d)
  mkdir -p "$config/Kestrelwood"
  if [[ $code != en ]]; then
    local base
    base=$(sed -n 's/^ *"base": *\([0-9]*\),.*/\1/p' "src/lang/strings/$code.json")
    [[ -n $base ]] || { echo "no language $code" >&2; rm -rf "$config"; return 1; }
    printf '[General]\nlanguage=%s\n' "$base" > "$config/Kestrelwood/Tallowin.conf"
  fi
  XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb \
    xvfb-run --auto-servernum --server-args="-screen 0 2600x1700x24" \
    ./build/src/app/tallowin --allow-root --no-devices --screenshot "$output" "$@" "$disk"
  rm -rf "$config"
  echo "Saved $output"
}

# The Create Disk Image dialog after a copy of the disk image above.
shot_image() {
  local config
  config=$(mktemp -d)
  XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb \
    xvfb-run --auto-servernum --server-args="-screen 0 2600x1700x24" \
    ./build/src/app/tallowin --allow-root --no-devices --screenshot-image "$1" "$disk"
  rm -rf "$config"
  echo "Saved $1"
}

# The machine's drives with the FAT12 sample attached read-only as a loop
# device, scanned from it; the loop device is detached whatever happens.
shot_udisks() {
  local config loop status=0
  config=$(mktemp -d)
  cp tests/fixtures/fat/fat12.img "$work/fat12.img"
  loop=$(losetup --find --show --read-only "$work/fat12.img")
  udevadm settle --timeout=30
  XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb \
    xvfb-run --auto-servernum --server-args="-screen 0 2600x1700x24" \
    ./build/src/app/tallowin --allow-root --screenshot "$1" || status=$?
  losetup -d "$loop"
  rm -rf "$config"
  ((status == 0)) && echo "Saved $1"
  return "$status"
}

if [[ ${1:-} == --udisks ]]; then
  [[ -n ${SHOT_WITH_UDISKS:-} ]] || exec env SHOT_WITH_UDISKS=1 bash tools/with_udisks.sh bash "$0" "$@"
  shot_udisks "${2:-docs/tallowin-drives-udisks.png}"
elif [[ ${1:-} == --image-dialog ]]; then
  shot_image "${2:-docs/tallowin-image-dialog.png}"
elif (($#)); then
  out=$1
  code=${2:-en}
  shift $(( $# > 1 ? 2 : 1 ))
  shot "$out" "$code" "$@"
else
  shot docs/tallowin-window.png en --filter-screenshot docs/tallowin-filter.png
  echo "Saved docs/tallowin-filter.png"
  shot docs/tallowin-window-de.png de
  shot docs/tallowin-window-ja.png ja
  shot docs/tallowin-window-dark.png en --dark
  shot_image docs/tallowin-image-dialog.png
fi
