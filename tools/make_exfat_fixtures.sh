#!/usr/bin/env bash
# Builds the exFAT test images in tests/fixtures/exfat/ with the real tools:
# mkfs.exfat (exfatprogs) makes each volume on a loop device, exfat-fuse
# mounts it, and files are written and deleted through the mount the way
# ordinary software does it.
#
# Each image gets, beside live files: contiguous deleted files, two files
# written in turns (so that both are fragmented and keep FAT chains), names
# that need several name entries and non-ASCII names, a zero-length file, a
# deleted folder tree (folders inside folders), a file whose clusters a
# later live file took, a deleted file whose clusters a later deleted file
# took, and a file whose valid data length is below its length. exfat-fuse
# can neither fallocate nor leave a grown file unwritten, so that one file's
# stream extension is given the shorter valid data length by hand (and its
# checksum made right), as Windows leaves a preallocated file.
#
# A manifest beside each image lists every file created: what recovering
# it must give (the content up to its valid data length, zeros after it)
# and whether its clusters are still its own.
#
# Run from the repository root, as root:  bash tools/make_exfat_fixtures.sh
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

# Sets the valid data length of the live file NAME in the root folder and
# makes its set's checksum right again.
set_valid_length() {   # IMAGE NAME VALID
    perl - "$@" <<'PERL'
use strict; use warnings; use Encode;
my ($img, $name, $valid) = @ARGV;
open my $fh, '+<:raw', $img or die;
sub rd { my ($o, $n) = @_; my $b = ''; seek $fh, $o, 0; read $fh, $b, $n; $b }
my $bs = rd(0, 512);
my ($bps_shift, $spc_shift) = unpack 'x108 C C', $bs;
my ($fat, $fatlen, $heap, $count, $root) = unpack 'x80 V V V V V', $bs;
my $bps = 1 << $bps_shift; my $cb = $bps << $spc_shift;
# The root folder's clusters, along its FAT chain.
my @clusters; my $c = $root;
while ($c >= 2 && $c < $count + 2 && @clusters < 4096) { push @clusters, $c; $c = unpack 'V', rd($fat * $bps + 4 * $c, 4) }
my $dir = join '', map { rd($heap * $bps + ($_ - 2) * $cb, $cb) } @clusters;
for (my $i = 0; $i + 32 <= length $dir; $i += 32) {
    last if ord(substr($dir, $i, 1)) == 0;
    next unless ord(substr($dir, $i, 1)) == 0x85;
    my $n = ord(substr($dir, $i + 1, 1));
    my $set = substr($dir, $i, 32 * ($n + 1));
    my $len = ord(substr($set, 32 + 3, 1));
    my $units = join '', map { substr($set, 32 * $_ + 2, 30) } 2 .. $n;
    next unless decode('UTF-16LE', substr($units, 0, 2 * $len)) eq decode('UTF-8', $name);
    substr($set, 32 + 8, 8) = pack 'Q<', $valid;
    my $sum = 0;
    for my $k (0 .. length($set) - 1) { next if $k == 2 || $k == 3;
        $sum = ((($sum & 1) ? 0x8000 : 0) + ($sum >> 1) + ord(substr($set, $k, 1))) & 0xFFFF }
    substr($set, 2, 2) = pack 'v', $sum;
    # Entry by entry, each in its own cluster.
    for my $k (0 .. $n) { my $at = $i + 32 * $k; my $cl = $clusters[int($at / $cb)];
        seek $fh, $heap * $bps + ($cl - 2) * $cb + $at % $cb, 0; print $fh substr($set, 32 * $k, 32) }
    close $fh; exit 0;
}
die "no file $name in the root folder";
PERL
}

declare -a rows
manifest_row() {   # STATE FOLDER NAME SIZE VALID KIND INTACT IN_DELETED_FOLDER CONTENT_FILE
    local sha
    (( $4 >= $5 )) || { echo "manifest row $3: valid length $5 past size $4" >&2; exit 1; }
    sha=$( { head -c "$5" "$9"; head -c $(( $4 - $5 )) /dev/zero; } | sha256sum | cut -d' ' -f1)
    rows+=("$1	$2	$3	$4	$5	$6	$7	$8	$sha")
}

make_image() {   # NAME SIZE_MIB SECTOR_BYTES CLUSTER_BYTES
    local name=$1 size=$2 sector=$3 cluster=$4
    local image="$out_dir/$name.img"
    rows=()
    rm -f "$image"
    truncate -s "${size}M" "$image"
    loop=$(losetup -f --show --sector-size "$sector" "$image")
    mkfs.exfat -c "$cluster" -L "$name" "$loop" >/dev/null
    mount.exfat-fuse -o sync "$loop" "$mnt"
    local c=$cluster

    # Live files around the deleted ones.
    put / "readme.txt" 300;                    manifest_row live '\' readme.txt 300 300 contiguous 1 0 "$work/last"
    mkdir -p "$mnt/Docs"
    put /Docs/ "live report.bin" $((c * 2 + 10)); manifest_row live '\Docs\' "live report.bin" $((c * 2 + 10)) $((c * 2 + 10)) contiguous 1 0 "$work/last"

    # Contiguous deleted files, one with a long name and one non-ASCII.
    put / "photo_0001.jpg" $((c * 3 + 123));   manifest_row deleted '\' photo_0001.jpg $((c * 3 + 123)) $((c * 3 + 123)) contiguous 1 0 "$work/last"
    local long="A rather long file name that needs several name entries to hold it all.txt"
    put / "$long" $((c + 7));                  manifest_row deleted '\' "$long" $((c + 7)) $((c + 7)) contiguous 1 0 "$work/last"
    put /Docs/ "Überraschung ñ 日本語.txt" 777; manifest_row deleted '\Docs\' "Überraschung ñ 日本語.txt" 777 777 contiguous 1 0 "$work/last"
    : >"$mnt/empty.dat";                       manifest_row deleted '\' empty.dat 0 0 empty 1 0 /dev/null

    # Two files written in turns, a cluster at a time: both fragmented.
    local i
    : >"$work/a"; : >"$work/b"
    for i in 1 2 3 4; do
        content "/turns_a.bin$i" "$c" >>"$work/a"; content "/turns_a.bin$i" "$c" >>"$mnt/turns_a.bin"; sync
        content "/turns_b.bin$i" "$c" >>"$work/b"; content "/turns_b.bin$i" "$c" >>"$mnt/turns_b.bin"; sync
    done
    # exfat-fuse zeroes a deleted file's FAT chain: which of the two files
    # each interleaved cluster belonged to can no longer be told, and
    # neither may be rated intact.
    manifest_row deleted '\' turns_a.bin $((c * 4)) $((c * 4)) fragmented 0 0 "$work/a"
    manifest_row deleted '\' turns_b.bin $((c * 4)) $((c * 4)) fragmented 0 0 "$work/b"

    # A deleted folder tree, folders inside folders.
    mkdir -p "$mnt/DCIM/100CAMERA/Edited"
    put /DCIM/100CAMERA/ "IMG_0001.JPG" $((c * 2 + 1)); manifest_row deleted '\DCIM\100CAMERA\' IMG_0001.JPG $((c * 2 + 1)) $((c * 2 + 1)) contiguous 1 1 "$work/last"
    put /DCIM/100CAMERA/ "IMG_0002.JPG" $((c + 500));   manifest_row deleted '\DCIM\100CAMERA\' IMG_0002.JPG $((c + 500)) $((c + 500)) contiguous 1 1 "$work/last"
    put /DCIM/100CAMERA/Edited/ "IMG_0001_crop.JPG" 4000; manifest_row deleted '\DCIM\100CAMERA\Edited\' IMG_0001_crop.JPG 4000 4000 contiguous 1 1 "$work/last"
    put /DCIM/ "index.dat" 100;                 manifest_row deleted '\DCIM\' index.dat 100 100 contiguous 1 1 "$work/last"

    # The file whose valid data length is below its length.
    content "/prealloc.bin" 5000 >"$work/pre"
    cp "$work/pre" "$mnt/prealloc.bin"
    truncate -s $((c * 2 + 10000)) "$mnt/prealloc.bin"
    cp "$mnt/prealloc.bin" "$work/pre_full"
    manifest_row deleted '\' prealloc.bin $((c * 2 + 10000)) 5000 valid_length 1 0 "$work/pre_full"

    # Files whose clusters later files take. The later files go in a folder of their own: exfat-fuse gives a new
    # set the first free slots of its folder, which would take the deleted
    # sets' slots.
    mkdir -p "$mnt/Work" "$mnt/New"
    put /Work/ "old_version.doc" $((c * 2));   manifest_row deleted '\Work\' old_version.doc $((c * 2)) $((c * 2)) contiguous 0 0 "$work/last"
    put /Work/ "older_draft.doc" $((c * 2));   manifest_row deleted '\Work\' older_draft.doc $((c * 2)) $((c * 2)) contiguous 0 0 "$work/last"

    unmount
    set_valid_length "$loop" prealloc.bin 5000
    mount.exfat-fuse -o sync "$loop" "$mnt"

    # A later live file takes the first one's clusters; a later deleted one
    # takes the second's (and is deleted in turn, more recently). exfat-fuse
    # gives a new file the lowest free clusters: these come before any other
    # deletion, so that the freed clusters are the ones meant.
    rm "$mnt/Work/old_version.doc"
    put /New/ "new_version.doc" $((c * 2));    manifest_row live '\New\' new_version.doc $((c * 2)) $((c * 2)) contiguous 1 0 "$work/last"
    rm "$mnt/Work/older_draft.doc"
    put /New/ "newer_draft.doc" $((c * 2)) "2021-03-05 10:00:00"; manifest_row deleted '\New\' newer_draft.doc $((c * 2)) $((c * 2)) contiguous 1 0 "$work/last"
    rm "$mnt/New/newer_draft.doc"

    rm "$mnt/prealloc.bin"
    rm "$mnt/photo_0001.jpg" "$mnt/$long" "$mnt/Docs/Überraschung ñ 日本語.txt" "$mnt/empty.dat"
    rm "$mnt/turns_a.bin" "$mnt/turns_b.bin"
    rm -r "$mnt/DCIM"

    unmount
    losetup -d "$loop"
    loop=""
    {
        printf 'state\tfolder\tname\tsize\tvalid\tkind\tintact\tin_deleted_folder\tsha256\n'
        printf '%s\n' "${rows[@]}"
    } >"$image.manifest.tsv"
    echo "$image: $(grep -c '^deleted' "$image.manifest.tsv") deleted files"
}

make_image exfat4k 8 4096 4096
make_image exfat128k 16 512 131072
make_image exfat512 4 512 512
