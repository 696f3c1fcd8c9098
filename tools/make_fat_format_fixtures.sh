#!/usr/bin/env bash
# Builds tests/fixtures/fat/format16.img and format32.img with mkfs.fat and
# mtools: volumes filled with folders of small files, some of them deleted,
# then quick-formatted with mkfs.fat over the same image, so that only the
# data clusters of the old volume are left. format32.img gets three new
# files after the format, which take clusters of the old volume.
#
#   Photos, Photos/2019, Documents, Documents/Letters, Documents/Letters/Old,
#   Music    folders of files, a few deleted before the format
#   Trash Me a folder deleted whole before the format (its entries all
#            marked deleted)
#   the root three files: their entries went with the old root
#
# The manifest names every file of the old volume with its folder there,
# whether its folder's first cluster (still beginning with its own "."
# entry) survives, whether its content still lies whole from its first
# cluster in clusters the new FAT leaves free, and how it is listed: "old"
# (a tree with entries in use: an earlier file system's) or "lost" (a tree
# whose entries are all deleted).
#
# Run from the repository root:  bash tools/make_fat_format_fixtures.sh
# Needs: dosfstools, mtools, perl, coreutils.
set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out_dir="$repo_root/tests/fixtures/fat"
source "$repo_root/tools/fat_fixture_common.sh"
need_tools mkfs.vfat mcopy mmd mdel mdeltree mshowfat perl sha256sum cmp

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -a row_folder row_name row_size row_sha row_first row_state row_kind
declare -A folder_first

make_dir() { mmd -i "$image" "::/$1"; folder_first["$1"]=$(first_cluster "$1"); }

put() {   # put PATH SIZE [binary]
    if [[ ${3:-} == binary ]]; then content "$1" "$2" >"$work/payload"; else text_content "$1" "$2" >"$work/payload"; fi
    touch -d "2021-03-04 05:06:08 UTC" "$work/payload"
    mcopy -m -i "$image" "$work/payload" "::/$1"
    local folder=""
    if [[ $1 == */* ]]; then folder="${1%/*}/"; fi
    row_folder+=("$folder")
    row_name+=("${1##*/}")
    row_size+=("$2")
    row_sha+=("$(sha256sum <"$work/payload" | cut -d' ' -f1)")
    row_first+=("$(first_cluster "$1")")
    row_state+=(live)
    row_kind+=(old)
}

row_of() { local i; for i in "${!row_name[@]}"; do [[ ${row_folder[$i]}${row_name[$i]} == "$1" ]] && { echo "$i"; return; }; done; exit 1; }

delete_file() { mdel -i "$image" "::/$1"; row_state[$(row_of "$1")]=deleted; }

delete_tree() {
    mdeltree -i "$image" "::/$1"
    local i
    for i in "${!row_name[@]}"; do
        if [[ ${row_folder[$i]} == "$1/"* ]]; then row_state[i]=deleted; row_kind[i]=lost; fi
    done
}

build() {   # build NAME FAT_BITS SECTORS_PER_CLUSTER SIZE_KIB NEW_FILES
    image="$work/$1"
    row_folder=() row_name=() row_size=() row_sha=() row_first=() row_state=() row_kind=()
    folder_first=()
    truncate -s "${4}K" "$image"
    mkfs.vfat -F "$2" -s "$3" -S 512 -n OLDVOL -i 12345678 --invariant "$image" >/dev/null 2>&1 ||
        mkfs.vfat -F "$2" -s "$3" -S 512 -n OLDVOL -i 12345678 "$image" >/dev/null
    local c=$((512 * $3))

    put "Holiday plan.txt" $((3 * c))
    put "Budget 2021.txt" $((2 * c + 100))
    put "To do list.txt" 700

    make_dir "Trash Me"
    put "Trash Me/Old draft one.txt" $((2 * c))
    put "Trash Me/Old draft two.txt" 900

    make_dir "Photos"
    local i
    for i in 1 2 3 4 5 6 7 8; do put "Photos/Picture $i.jpg" $((i * 700 + 2048)) binary; done
    make_dir "Photos/2019"
    for i in 1 2 3 4 5; do put "Photos/2019/Beach $i.jpg" $((i * 900 + 1024)) binary; done
    make_dir "Documents"
    for i in 1 2 3 4 5 6; do put "Documents/Report part $i.txt" $((i * 1000 + 300)); done
    put "Documents/README.TXT" 1500
    make_dir "Documents/Letters"
    for i in 1 2 3 4; do put "Documents/Letters/Letter $i.txt" $((i * 600 + 200)); done
    make_dir "Documents/Letters/Old"
    put "Documents/Letters/Old/Letter from 2010.txt" 2500
    put "Documents/Letters/Old/Letter from 2011.txt" 3100
    make_dir "Music"
    for i in 1 2 3; do put "Music/Song number $i.mp3" $((i * 1500 + 4000)) binary; done

    delete_file "Photos/Picture 3.jpg"
    delete_file "Documents/Letters/Letter 2.txt"
    delete_file "Documents/Report part 5.txt"
    delete_tree "Trash Me"

    # The quick format: boot sector, FATs and root written anew, the data
    # clusters left as they are.
    mkfs.vfat -F "$2" -s "$3" -S 512 -n NEWVOL -i 87654321 --invariant "$image" >/dev/null 2>&1 ||
        mkfs.vfat -F "$2" -s "$3" -S 512 -n NEWVOL -i 87654321 "$image" >/dev/null
    for ((i = 1; i <= $5; ++i)); do
        text_content "New file $i" $((4 * c)) >"$work/new"
        mcopy -i "$image" "$work/new" "::/New file $i.txt"
    done

    {
        printf 'folder\tname\tsize\tsha256\tstate\tkind\tfolder_survives\tintact\n'
        for i in "${!row_name[@]}"; do
            local folder=${row_folder[$i]} survives=0 intact=1 first=${row_first[$i]} n k
            if [[ -n $folder ]]; then survives=$(own_dot "${folder_first[${folder%/}]}"); fi
            n=$(((row_size[i] + c - 1) / c))
            for ((k = 0; k < n; ++k)); do
                [[ $(fat_query free $((first + k))) == 1 ]] || { intact=0; break; }
            done
            if ((intact)); then
                fat_query data "$first" "${row_size[$i]}" | sha256sum | cut -d' ' -f1 >"$work/sum"
                [[ $(cat "$work/sum") == "${row_sha[$i]}" ]] || intact=0
            fi
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$folder" "${row_name[$i]}" "${row_size[$i]}" "${row_sha[$i]}" \
                "${row_state[$i]}" "${row_kind[$i]}" "$survives" "$intact"
        done
    } >"$out_dir/$1.manifest.tsv"
    mv "$image" "$out_dir/$1"
}

build format16.img 16 4 16384 0
build format32.img 32 1 36864 3
