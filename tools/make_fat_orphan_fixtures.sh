#!/usr/bin/env bash
# Builds tests/fixtures/fat/lost{12,16,32}.img with mkfs.fat and mtools: the
# deleted files that only a walk past a deleted folder's first cluster, or a
# search of the free clusters for folders no path reaches, can find.
#
#   Big Dir      a folder of 40 files, more entries than one cluster holds,
#                deleted whole
#   Outer/Inner  a folder deleted inside a folder, whose entry a new file
#                then took; Outer deleted afterwards: Inner is a lost folder
#   Tree         a folder tree three levels deep, deleted whole
#   Live         a live folder with a live file: nothing of it is listed
#
# One sector per cluster, so that every folder spans several clusters. The
# manifest names every deleted file with the folder the scan lists it in.
#
# Run from the repository root:  bash tools/make_fat_orphan_fixtures.sh
# Needs: dosfstools, mtools, perl, coreutils.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out_dir="$repo_root/tests/fixtures/fat"
source "$repo_root/tools/fat_fixture_common.sh"
need_tools mkfs.vfat mcopy mmd mdeltree mshowfat perl sha256sum

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -a rows
put() {   # put PATH SIZE LISTED_FOLDER (the folder the scan lists it in; "-" for a live file)
    content "$1" "$2" >"$work/payload"
    touch -d "2020-05-06 07:08:10 UTC" "$work/payload"
    mcopy -m -i "$image" "$work/payload" "::/$1"
    [[ $3 == - ]] || rows+=("$3	${1##*/}	$2	$(sha256sum <"$work/payload" | cut -d' ' -f1)")
}

build() {   # build NAME FAT_BITS SIZE_KIB
    image="$work/$1"
    rows=()
    truncate -s "${3}K" "$image"
    mkfs.vfat -F "$2" -s 1 -S 512 -n LOST -i 12345678 --invariant "$image" >/dev/null 2>&1 ||
        mkfs.vfat -F "$2" -s 1 -S 512 -n LOST -i 12345678 "$image" >/dev/null

    mmd -i "$image" "::/Live"
    put "Live/Still here.txt" 300 -
    put "Root keeper.txt" 200 -

    # Everything is written first: the deletions come last, so that no later
    # file takes the clusters they free.
    mmd -i "$image" "::/Big Dir"
    for i in $(seq -w 1 40); do put "Big Dir/Big file $i.txt" 300 'C:\Big Dir\'; done

    mmd -i "$image" "::/Tree"
    mmd -i "$image" "::/Tree/Branch"
    mmd -i "$image" "::/Tree/Branch/Leaf folder"
    put "Tree/Trunk file.txt" 300 'C:\Tree\'
    put "Tree/Branch/Branch file.txt" 300 'C:\Tree\Branch\'
    put "Tree/Branch/Leaf folder/Leaf file.txt" 300 'C:\Tree\Branch\Leaf folder\'

    mmd -i "$image" "::/Outer"
    put "Outer/Outer file.txt" 400 'C:\Outer\'
    mmd -i "$image" "::/Outer/Inner folder"
    put "Outer/Inner folder/First inner.txt" 500 'C:\Lost folder 1\'
    put "Outer/Inner folder/Second inner.txt" 100 'C:\Lost folder 1\'

    mdeltree -i "$image" "::/Big Dir"
    mdeltree -i "$image" "::/Tree"
    local inner
    inner=$(first_cluster "Outer/Inner folder")
    mdeltree -i "$image" "::/Outer/Inner folder"
    # An empty file (no cluster of its own) whose long name takes the
    # deleted folder's entries.
    put "Outer/A newcomer with a long name.txt" 0 -
    [[ $(own_dot "$inner") == 1 ]] || { echo "$1: the inner folder's cluster was taken" >&2; exit 1; }
    mdeltree -i "$image" "::/Outer"

    mv "$image" "$out_dir/$1"
    { printf 'folder\tname\tsize\tsha256\n'; printf '%s\n' "${rows[@]}"; } >"$out_dir/$1.manifest.tsv"
}

build lost12.img 12 1024
build lost16.img 16 2560
build lost32.img 32 34000
