#!/usr/bin/env bash
# Builds the FAT12/16/32 test images in tests/fixtures/fat/ with the real
# tools (mkfs.vfat from dosfstools, mtools), so that the scanner is tested
# against deletions made the way ordinary software makes them.
#
# Each image gets files and folders that are created and then deleted (in the
# root and a few levels deep, long non-ASCII names, 8.3-only names, a zero-length
# file, folder trees removed with mdeltree, a file whose clusters are taken by a
# later file) next to live ones. A manifest describes every file created, and
# The Sleuth Kit's fls listing of each image is kept as an independent view.
#
# Run from the repository root:  bash tools/make_fat_fixtures.sh
# Needs: dosfstools, mtools, sleuthkit, perl, coreutils. Every run rebuilds
# the images from nothing; with the same tool versions the bytes are identical.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out_dir="$repo_root/tests/fixtures/fat"

source "$repo_root/tools/fat_fixture_common.sh"
need_tools mkfs.vfat mcopy mmd mdel mdeltree mshowfat mdir fls perl sha256sum

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- small helpers --------------------------------------------------------

# Reads an image the way a FAT driver does, for the checks below.
cat >"$work/fat.pl" <<'PERL'
use strict; use warnings;
my ($img, $cmd, @arg) = @ARGV;
open my $fh, '<:raw', $img or die "cannot open $img";
sub rd { my ($off, $n) = @_; seek $fh, $off, 0 or die; my $b = '';
         my $got = read $fh, $b, $n; die "short read at $off" unless defined $got && $got == $n; $b }
my $bs = rd(0, 512);
my ($bps, $spc, $rsv, $nfat, $root_entries, $tot16, $fatsz16) = unpack 'x11 v C v C v v x v', $bs;
my ($tot32, $fatsz32) = unpack 'x32 V V', $bs;
my $fatsz = $fatsz16 || $fatsz32;
my $total = $tot16 || $tot32;
my $data_start = $rsv + $nfat * $fatsz + int(($root_entries * 32 + $bps - 1) / $bps);
my $nclusters = int(($total - $data_start) / $spc);
my $width = $nclusters < 4085 ? 12 : $nclusters < 65525 ? 16 : 32;
my $cbytes = $bps * $spc;
sub fat_entry { my ($c, $copy) = @_; my $base = ($rsv + $copy * $fatsz) * $bps;
    if ($width == 12) { my $w = unpack 'v', rd($base + $c + int($c / 2), 2); return $c & 1 ? $w >> 4 : $w & 0xFFF }
    if ($width == 16) { return unpack 'v', rd($base + 2 * $c, 2) }
    return (unpack 'V', rd($base + 4 * $c, 4)) & 0x0FFFFFFF }
sub clusters { my $s = shift; return () if $s eq '-';
    map { my ($a, $b) = split /-/; defined $b ? ($a .. $b) : ($a) } split /,/, $s }
sub cluster_offset { ($data_start + ($_[0] - 2) * $spc) * $bps }
if ($cmd eq 'geometry') { print "$width $cbytes $nclusters\n" }
elsif ($cmd eq 'free') {      # 1 when every listed cluster is free in every FAT copy
    for my $c (clusters($arg[0])) { for my $k (0 .. $nfat - 1) { if (fat_entry($c, $k)) { print "0\n"; exit } } }
    print "1\n" }
elsif ($cmd eq 'data') {      # the first SIZE bytes stored in the listed clusters
    my $left = $arg[1]; binmode STDOUT;
    for my $c (clusters($arg[0])) { last if $left <= 0; my $n = $left < $cbytes ? $left : $cbytes;
        print rd(cluster_offset($c), $n); $left -= $n } }
elsif ($cmd eq 'dot') {       # 1 when the cluster still begins with a "." folder entry
    my $e = rd(cluster_offset($arg[0]), 32);
    print substr($e, 0, 11) eq '.          ' && (ord(substr($e, 11, 1)) & 0x10) ? "1\n" : "0\n" }
elsif ($cmd eq 'free_after_hint') {   # FAT32: free clusters above the FSInfo hint
    my $fsinfo = unpack 'x48 v', $bs; my $hint = unpack 'V', rd($fsinfo * $bps + 492, 4);
    my $last = $nclusters + 1; my $n = 0;
    for my $c ($hint + 1 .. $last) { $n++ unless fat_entry($c, 0) }
    print "$hint $last $n\n" }
elsif ($cmd eq 'fat_copies_equal') {
    print rd($rsv * $bps, $fatsz * $bps) eq rd(($rsv + $fatsz) * $bps, $fatsz * $bps) ? "1\n" : "0\n" }
else { die "unknown command $cmd" }
PERL
fat() { perl "$work/fat.pl" "$image" "$@"; }

mtools_clusters() {   # "2-4,7" for "::/x <2-4> <7>", "-" for an empty file
    local listed
    listed=$(mshowfat -i "$image" "::/$1" | grep -o '<[^>]*>' | tr -d '<>' | paste -sd, -) || true
    echo "${listed:--}"
}

# Manifest rows, in the order the files were created.
declare -a row_path row_size row_sha row_mtime row_short row_clusters row_state row_in_tree row_expect_reused
declare -A dir_cluster

image=""
cluster_bytes=0
fat_bits=0

make_dir() {   # make_dir "Docs/Old"
    mmd -i "$image" "::/$1"
    dir_cluster["$1"]=$(mtools_clusters "$1" | cut -d, -f1 | cut -d- -f1)
}

put() {   # put PATH SIZE "YYYY-MM-DD HH:MM:SS" [reused]
    local path=$1 size=$2 mtime=$3 host="$work/payload"
    if [[ $path == */FILLER.BIN ]]; then head -c "$size" /dev/zero >"$host"; else content "$path" "$size" >"$host"; fi
    touch -d "$mtime UTC" "$host"
    mcopy -m -i "$image" "$host" "::/$path"
    local name=${path##*/} short=1 listing
    listing=$(mdir -i "$image" "::/$path")
    if grep -Eq '[0-9]{4}-[0-9]{2}-[0-9]{2} +[0-9]+:[0-9]{2}  +[^ ]' <<<"$listing"; then short=0; fi
    row_path+=("$path")
    row_size+=("$size")
    row_sha+=("$(sha256sum <"$host" | cut -d' ' -f1)")
    row_mtime+=("$mtime")
    row_short+=("$short")
    row_clusters+=("$(mtools_clusters "$path")")
    row_state+=(live)
    row_in_tree+=(0)
    row_expect_reused+=("${4:-}")
    [[ $short == 0 || $name == "${name^^}" || $name == readme.txt ]] ||
        { echo "unexpected short-only name: $path" >&2; exit 1; }
    [[ $size == 0 || ${row_clusters[-1]} != - ]] || { echo "no clusters for $path" >&2; exit 1; }
}

row_of() { local i; for i in "${!row_path[@]}"; do [[ ${row_path[$i]} == "$1" ]] && { echo "$i"; return; }; done; echo "no row $1" >&2; exit 1; }

delete_file() {
    local i
    i=$(row_of "$1")
    mdel -i "$image" "::/$1"
    row_state[i]=deleted
}

delete_tree() {
    mdeltree -i "$image" "::/$1"
    local i
    for i in "${!row_path[@]}"; do
        if [[ ${row_path[$i]} == "$1/"* ]]; then row_state[i]=deleted; row_in_tree[i]=1; fi
    done
}

# --- the contents of every image ------------------------------------------

populate() {
    local c=$cluster_bytes
    # Created first so that they hold the lowest clusters: the file written last
    # of all (Live Folder/Reuser.bin) takes them back.
    put "Overwritten later.txt" $((3 * c)) "2018-02-03 04:05:06" reused
    make_dir "Recycled Dir"
    put "Recycled Dir/Lost file.txt" $((c + 10)) "2018-02-03 04:05:08"

    make_dir "Docs"
    make_dir "Docs/Old"
    make_dir "Docs/Old/Deep"
    make_dir "Live Folder"
    make_dir "Old Stuff"
    make_dir "Old Stuff/Sub"
    make_dir "Docs/Old/Deep/Gone folder"
    # Made now, before any deletion, so that its entry does not take the slot
    # of a deleted one (mtools reuses deleted entry slots).
    if ((fat_bits == 32)); then make_dir "High"; fi

    # Root.
    put "REPORT.TXT" 300 "2019-01-15 08:30:00"
    put "readme.txt" "$c" "2019-02-16 09:31:02"
    put "Résumé été.txt" "$c" "2019-03-17 10:32:04"
    put "EMPTY.TXT" 0 "2019-04-18 11:33:06"
    put "A rather long file name spanning three entries.dat" $((5 * c + 123)) "2019-05-19 12:34:08"
    put "Future dated.txt" 777 "2060-05-05 10:00:00"
    put "Keep me.txt" $((2 * c + c / 2)) "2019-06-20 13:35:10"
    put "KEEP.BIN" 1000 "2019-07-21 14:36:12"
    put "Dawn of FAT.txt" 42 "1980-01-01 00:00:00"

    # Folders a few levels deep.
    put "Docs/Report 2007.doc" $((4 * c)) "2007-08-22 15:37:14"
    put "Docs/Notes kept.txt" 2000 "2019-09-23 16:38:16"
    put "Docs/Old/Ünïcödé файл.txt" $((2 * c + 1)) "2019-10-24 17:39:18"
    put "Docs/Old/OLDDATA.BIN" $((c - 1)) "2019-11-25 18:40:20"
    put "Docs/Old/Deep/中文文件名.txt" $((c - 1)) "2019-12-26 19:41:22"
    put "Docs/Old/Deep/DEEP.DAT" $((7 * c + 300)) "2020-01-27 20:42:24"
    put "Docs/Old/Deep/Still here.txt" 123 "2020-02-28 21:43:26"
    put "Docs/Old/Deep/Gone folder/inside gone.txt" $((c + 1)) "2020-03-29 22:44:28"
    put "Docs/Old/Deep/Gone folder/ZERO.TXT" 0 "2020-03-29 22:44:30"

    # A tree removed whole.
    put "Old Stuff/Long name file.txt" $((3 * c - 5)) "2020-04-01 01:02:04"
    put "Old Stuff/SHORT.TXT" 17 "2020-04-02 01:02:06"
    put "Old Stuff/Sub/X.TXT" $((2 * c)) "2020-04-03 01:02:08"
    put "Old Stuff/Sub/Nested deeper.txt" 555 "2020-04-04 01:02:10"

    # A file split around a live one: PLACEHLD.TMP leaves a one-cluster hole
    # in front of Pinned.txt, which Fragmented.bin fills first when the
    # allocator searches from the start (FAT12/16; FAT32 starts at its hint).
    put "PLACEHLD.TMP" "$c" "2020-05-05 05:05:06"
    put "Live Folder/Pinned.txt" "$c" "2020-05-05 05:05:08"
    delete_file "PLACEHLD.TMP"
    put "Docs/Fragmented.bin" $((2 * c + 100)) "2020-05-05 05:05:10"
}

populate_fat32_high() {
    # Push a deleted file past cluster 65535, so that the high word of its
    # first cluster is not zero: a live filler takes all free clusters above
    # the allocation hint but the last three, which the next file then gets.
    local c=$cluster_bytes last free_above
    read -r _ last free_above < <(fat free_after_hint)
    put "High/FILLER.BIN" $(((free_above - 3) * c)) "2020-06-06 06:06:06"
    put "High/Above 65535.bin" $((2 * c + 77)) "2020-06-06 06:06:08"
    local first=${row_clusters[-1]%%[-,]*}
    ((first > 65535)) || { echo "High/Above 65535.bin starts at cluster $first" >&2; exit 1; }
    ((${row_clusters[-1]##*[-,]} == last)) || { echo "High/Above 65535.bin does not end the volume" >&2; exit 1; }
}

delete_and_reuse() {
    local c=$cluster_bytes
    delete_file "Overwritten later.txt"
    delete_tree "Recycled Dir"
    delete_file "REPORT.TXT"
    delete_file "readme.txt"
    delete_file "Résumé été.txt"
    delete_file "EMPTY.TXT"
    delete_file "A rather long file name spanning three entries.dat"
    delete_file "Future dated.txt"
    delete_file "Dawn of FAT.txt"
    delete_file "Docs/Report 2007.doc"
    delete_file "Docs/Old/Ünïcödé файл.txt"
    delete_file "Docs/Old/OLDDATA.BIN"
    delete_file "Docs/Old/Deep/中文文件名.txt"
    delete_file "Docs/Old/Deep/DEEP.DAT"
    delete_tree "Docs/Old/Deep/Gone folder"
    delete_tree "Old Stuff"
    delete_file "Docs/Fragmented.bin"
    if [[ -v 'dir_cluster[High]' ]]; then delete_file "High/Above 65535.bin"; fi
    # Written last, into a folder without deleted entries (mtools reuses
    # deleted entry slots): takes the clusters of "Overwritten later.txt"
    # and of the "Recycled Dir" folder itself.
    put "Live Folder/Reuser.bin" $((4 * c - 7)) "2020-07-07 07:07:08"
}

# --- manifest ---------------------------------------------------------------

# A file stays reachable from the root while every removed folder above it
# still starts with its "." entry.
row_reachable() {
    local i=$1 path=${row_path[$1]} dir reachable=1
    dir=${path%/*}
    [[ $path == */* ]] || dir=""
    while [[ -n $dir ]]; do
        if [[ ${row_in_tree[$i]} == 1 && $(fat dot "${dir_cluster[$dir]}") != 1 ]]; then reachable=0; fi
        if [[ $dir == */* ]]; then dir=${dir%/*}; else dir=""; fi
    done
    echo "$reachable"
}

write_manifest() {
    local manifest=$1 i path folder name intact reachable
    {
        printf 'state\tfolder\tname\tshort_only\tsize\tsha256\tintact\tin_deleted_folder\treachable\tfirst_cluster\tclusters\tmodified\n'
        for i in "${!row_path[@]}"; do
            path=${row_path[$i]}
            name=${path##*/}
            folder="\\"
            [[ $path == */* ]] && folder="\\${path%/*}\\"
            folder=${folder//\//\\}
            if [[ ${row_state[$i]} == live ]]; then
                mcopy -n -i "$image" "::/$path" "$work/readback"
                [[ $(sha256sum <"$work/readback" | cut -d' ' -f1) == "${row_sha[$i]}" ]] ||
                    { echo "live file changed: $path" >&2; exit 1; }
                intact=1
            else
                intact=0
                if [[ $(fat free "${row_clusters[$i]}") == 1 &&
                      $(fat data "${row_clusters[$i]}" "${row_size[$i]}" | sha256sum | cut -d' ' -f1) == "${row_sha[$i]}" ]]; then
                    intact=1
                fi
                if [[ ${row_expect_reused[$i]} == reused && $intact == 1 ]]; then
                    echo "expected reused clusters: $path" >&2; exit 1
                fi
            fi
            reachable=$(row_reachable "$i")
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
                "${row_state[$i]}" "$folder" "$name" "${row_short[$i]}" "${row_size[$i]}" "${row_sha[$i]}" \
                "$intact" "${row_in_tree[$i]}" "$reachable" "$(first_cluster "${row_clusters[$i]}")" \
                "${row_clusters[$i]}" "${row_mtime[$i]}"
        done
    } >"$manifest"
}

first_cluster() { if [[ $1 == - ]]; then echo 0; else echo "${1%%[-,]*}"; fi; }

# Every deleted file whose entry can still be reached must be in fls's
# listing: a missing one means a later entry took its slot. fls shows an
# entry without long name with "_" for its first letter.
check_against_fls() {
    local listing=$1 i path shown found
    for i in "${!row_path[@]}"; do
        [[ ${row_state[$i]} == deleted ]] || continue
        path=${row_path[$i]}
        if [[ ${row_short[$i]} == 1 ]]; then
            shown=${path##*/}
            shown="${path%"$shown"}_${shown:1}"
            cut -f2 "$listing" | grep -Fxiq -- "$shown" && found=1 || found=0
        else
            cut -f2 "$listing" | grep -Fxq -- "$path" && found=1 || found=0
        fi
        if [[ $found == 0 && $(row_reachable "$i") == 1 ]]; then
            echo "deleted entry lost: $path" >&2; exit 1
        fi
    done
}

# --- images -----------------------------------------------------------------

build() {   # build NAME FAT_BITS KIB SECTORS_PER_CLUSTER VOLUME_ID LABEL
    local name=$1 bits=$2 kib=$3 spc=$4 volume_id=$5 label=$6 width nclusters
    fat_bits=$bits
    image="$work/$name"
    row_path=() row_size=() row_sha=() row_mtime=() row_short=() row_clusters=() row_state=() row_in_tree=() row_expect_reused=()
    dir_cluster=()
    # --invariant fixes the label entry's time; -i must follow it to win.
    mkfs.vfat -C -F "$bits" -S 512 -s "$spc" --invariant -i "$volume_id" -n "$label" "$image" "$kib" >/dev/null
    read -r width cluster_bytes nclusters < <(fat geometry)
    [[ $width == "$bits" ]] || { echo "$name came out as FAT$width ($nclusters clusters)" >&2; exit 1; }

    populate
    if [[ $bits == 32 ]]; then populate_fat32_high; fi
    delete_and_reuse
    [[ $(fat fat_copies_equal) == 1 ]] || echo "note: $name: the two FAT copies differ" >&2

    write_manifest "$work/$name.manifest.tsv"
    fls -r -d -p "$image" >"$work/$name.fls.txt"
    check_against_fls "$work/$name.fls.txt"
    cp "$image" "$work/$name.manifest.tsv" "$out_dir/"
    echo "$name: FAT$width, $nclusters clusters of $cluster_bytes bytes, ${#row_path[@]} files"
}

mkdir -p "$out_dir"
rm -f "$out_dir"/fat{12,16,32}.img "$out_dir"/fat{12,16,32}.img.manifest.tsv

build fat12.img 12 1440 1 1A2B0012 FIXTURE12     # 1.44 MB floppy, 512-byte clusters
build fat16.img 16 10240 4 1A2B0016 FIXTURE16    # 10 MiB, 2 KiB clusters
build fat32.img 32 33400 1 1A2B0032 FIXTURE32    # smallest FAT32 whose clusters pass 65535
