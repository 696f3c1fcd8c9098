#!/usr/bin/env bash
# Builds tests/fixtures/exfat/exfat_formatted.img: an exFAT volume filled
# through exfat-fuse with folders of small files (some deleted, one folder
# deleted with its files, one folder of two clusters), then quick-formatted
# by mkfs.exfat with the same cluster size, and one file written to the new
# volume after the format.
#
# The manifest beside the image lists every file of the old volume: its
# state then, its old folder, size, the sha256 of its content, and whether
# it must come back (intact: its clusters are still its own; the root's
# files are lost with the old root folder, which the format rewrote).
#
# And tests/fixtures/exfat/exfat_scattered_folders.img, quick-formatted the
# same way: two folders of the same 60 names, each file written as it is
# made, so that each folder's second cluster lies after the data of its
# first 42 files and the 43rd set crosses from one cluster into the other.
#
# Run from the repository root, as root:  bash tools/make_exfat_format_fixtures.sh
# Needs: exfatprogs, exfat-fuse, util-linux (losetup), perl, coreutils.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out_dir="$repo_root/tests/fixtures/exfat"
mkdir -p "$out_dir"
for tool in mkfs.exfat mount.exfat-fuse losetup perl sha256sum; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
export LC_ALL=C.UTF-8 TZ=UTC

work=$(mktemp -d)
loop=""
cleanup() {
    mountpoint -q "$work/mnt" 2>/dev/null && umount "$work/mnt"
    [[ -n $loop ]] && losetup -d "$loop" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/mnt"
mnt="$work/mnt"
source "$repo_root/tools/exfat_fixture_steps.sh"

rows=()
row() {   # STATE FOLDER NAME INTACT  (the content is $work/last)
    rows+=("$1	$2	$3	$(stat -c %s "$work/last")	$4	$(sha256sum <"$work/last" | cut -d' ' -f1)")
}

image="$out_dir/exfat_formatted.img"
rm -f "$image"
truncate -s 4M "$image"
loop=$(losetup -f --show "$image")
mkfs.exfat -c 4096 -L OLD "$loop" >/dev/null
mount.exfat-fuse -o sync "$loop" "$mnt"

# The root's own file: its set goes with the old root.
put / readme.txt 300;                                   row live '\' readme.txt 0
mkdir "$mnt/Photos" "$mnt/Docs"
# A folder of two clusters: its 50 sets take 150 entries. The files are
# made empty first, so that the folder grows into the cluster after its
# first before any content takes it.
mkdir "$mnt/Photos/2023"
for i in $(seq -w 1 50); do : >"$mnt/Photos/2023/IMG_$i.JPG"; done
for i in $(seq -w 1 50); do
    put /Photos/2023/ "IMG_$i.JPG" $((1000 + 10#$i * 97))
    row live '\Photos\2023\' "IMG_$i.JPG" 1
done
put /Photos/ "cover.jpg" 9000;                          row live '\Photos\' cover.jpg 1
put /Photos/ "removed before the format.jpg" 5000;     row deleted '\Photos\' "removed before the format.jpg" 1
put /Docs/ "letter.txt" 1200;                           row live '\Docs\' letter.txt 1
put /Docs/ "A report with a name long enough for three name entries.doc" 20000
row live '\Docs\' "A report with a name long enough for three name entries.doc" 1
mkdir "$mnt/Docs/Drafts"
put /Docs/Drafts/ "draft1.txt" 700;                     row deleted '\Docs\Drafts\' draft1.txt 1
put /Docs/Drafts/ "draft2.txt" 4500;                    row deleted '\Docs\Drafts\' draft2.txt 1
put /Docs/ "old notes.txt" 2500;                        row deleted '\Docs\' "old notes.txt" 1
rm "$mnt/Photos/removed before the format.jpg" "$mnt/Docs/old notes.txt"
rm -r "$mnt/Docs/Drafts"
unmount

# The quick format, then a file of the new volume: it takes the first
# cluster after the new root, where the old readme.txt lay.
mkfs.exfat -c 4096 -L NEW "$loop" >/dev/null
mount.exfat-fuse -o sync "$loop" "$mnt"
put / "after the format.txt" 300
unmount
losetup -d "$loop"
loop=""
{
    printf 'state\tfolder\tname\tsize\tintact\tsha256\n'
    printf '%s\n' "${rows[@]}"
} >"$image.manifest.tsv"
echo "$image: $(( ${#rows[@]} )) files of the old volume"

image="$out_dir/exfat_scattered_folders.img"
rows=()
rm -f "$image"
truncate -s 4M "$image"
loop=$(losetup -f --show "$image")
mkfs.exfat -c 4096 -L OLD "$loop" >/dev/null
mount.exfat-fuse -o sync "$loop" "$mnt"
for folder in First Second; do
    mkdir "$mnt/$folder"
    for i in $(seq 0 59); do
        put "/$folder/" "file$i.bin" $((900 + i * 53))
        row live "\\$folder\\" "file$i.bin" 1
    done
done
unmount
mkfs.exfat -c 4096 -L NEW "$loop" >/dev/null
losetup -d "$loop"
loop=""
{
    printf 'state\tfolder\tname\tsize\tintact\tsha256\n'
    printf '%s\n' "${rows[@]}"
} >"$image.manifest.tsv"
echo "$image: $(( ${#rows[@]} )) files of the old volume"
