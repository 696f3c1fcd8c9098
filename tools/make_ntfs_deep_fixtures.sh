#!/usr/bin/env bash
# Builds tests/fixtures/ntfs/formatted.img and reused.img: an NTFS volume
# (4 KiB clusters) filled through ntfs-3g with folders of files, some
# deleted, then quick-formatted with mkntfs -Q over the same image; reused.img
# is formatted.img with three new files written after the format.
#
# Run from the repository root, as root. Uses the steps of
# tools/make_ntfs_fixtures.sh (sourced) and needs what it needs.
#
# Each image gets <image>.manifest.tsv: one row per file or named stream of
# the volume before the format (name "FILE:STREAM" for a stream), with
#   state   live or deleted before the format
#   record  its record number in the old MFT
#   folder  its folder on the old volume, "\Docs\Old\"
#   intact  1 when neither its record's cluster nor any of its content's
#           clusters is allocated on the image as it is (the new volume's
#           $Bitmap, read by The Sleuth Kit) and no later file of the old
#           volume took them; 0 otherwise
set -euo pipefail
# shellcheck source=tools/make_ntfs_fixtures.sh
source "$(dirname "$0")/make_ntfs_fixtures.sh"

# manifest_for IMAGE BEFORE: the rows for IMAGE, the old volume's clusters
# read from BEFORE, the image as it was before the format.
manifest_for() {
    local img=$OUT_DIR/$1 before=$2 path
    {
        for path in "${KEYS[@]}"; do
            printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$path" "${STATE[$path]}" "${RECORD[$path]}" \
                "${SIZE[$path]}" "${SHA[$path]}" "${KIND[$path]}"
        done
    } >"$WORK/rows"
    python3 - "$img" "$before" "$img.manifest.tsv" "$WORK/rows" <<'PY'
import re, subprocess, sys
img, before, out, rows_in = sys.argv[1:5]
CLUSTER, RECORD = 4096, 1024

def clusters(image, record, stream):
    """The clusters of a record's $DATA named `stream` ("" = unnamed)."""
    text = subprocess.run(["istat", "-f", "ntfs", image, str(record)], capture_output=True, text=True,
                          check=True).stdout
    found, taking = [], False
    for line in text.splitlines():
        if line.startswith("Type: "):
            m = re.match(r"Type: \$DATA \(128-\d+\)\s+Name: (\S+)", line)
            taking = bool(m) and (m.group(1) == "N/A" if not stream else m.group(1) == stream)
            continue
        if taking and re.fullmatch(r"[\d ]+", line.strip() or "x"):
            found += [int(x) for x in line.split() if int(x) != 0]
    return found

bitmap = subprocess.run(["icat", "-f", "ntfs", img, "6"], capture_output=True, check=True).stdout
def used(x):
    return x // 8 < len(bitmap) and (bitmap[x // 8] >> (x % 8)) & 1

mft = clusters(before, 0, "")
entries = [line.split("\t") for line in open(rows_in).read().splitlines()]
def own(path, record):
    return set(clusters(before, int(record), path.partition(":")[2]))
# Clusters of a deleted file that a file live before the format holds.
live = set()
for path, state, record, *_ in entries:
    if state == "live":
        live |= own(path, record)
rows = ["state\trecord\tfolder\tname\tsize\tsha256\tkind\tintact"]
for path, state, record, size, sha, kind in entries:
    file, _, stream = path.partition(":")
    mine = own(path, record)
    record = int(record)
    taken = used(mft[record * RECORD // CLUSTER]) or any(used(x) for x in mine)
    taken = taken or (state == "deleted" and bool(mine & live))
    folder = "\\" + "".join(part + "\\" for part in file.split("/")[:-1])
    name = file.split("/")[-1] + (":" + stream if stream else "")
    rows.append("\t".join([state, str(record), folder, name, size, sha, kind, "0" if taken else "1"]))
open(out, "w").write("\n".join(rows) + "\n")
PY
}

# note_stream PATH STREAM KIND SEED SIZE: a named stream of PATH, through
# ntfs-3g's user.* extended attributes.
note_stream() {
    gen "$3" "$4" "$5" >"$WORK/stream"
    setfattr -n "user.$2" -v "0s$(base64 -w0 <"$WORK/stream")" "$MNT/$1"
    local key="$1:$2"
    KEYS+=("$key")
    RECORD[$key]=${RECORD[$1]}
    SIZE[$key]=$5
    SHA[$key]=$(sha256sum <"$WORK/stream" | cut -d' ' -f1)
    KIND[$key]=stream
    STATE[$key]=live
}

build_formatted() {
    local img=formatted.img i
    new_volume "$img" 4 4096 OLDVOLUME
    mount_img "$WORK/$img" "2021-03-04 05:06:07" compression
    mkdir -p "$MNT/Docs/Old" "$MNT/Photos/2020" "$MNT/Packed" "$MNT/Fill"
    setfattr -n system.ntfs_attrib_be -v 0x00000800 "$MNT/Packed"
    gen text readme 300 >"$MNT/readme.txt"; note readme.txt resident
    gen text letter 5000 >"$MNT/Docs/letter.txt"; note Docs/letter.txt nonresident
    gen random budget 7000 >"$MNT/Docs/budget.xls"; note Docs/budget.xls nonresident
    gen text memo 400 >"$MNT/Docs/Old/memo.txt"; note Docs/Old/memo.txt resident
    gen random draft 9000 >"$MNT/Docs/Old/draft.doc"; note Docs/Old/draft.doc nonresident
    gen random beach 12000 >"$MNT/Photos/2020/beach.jpg"; note Photos/2020/beach.jpg nonresident
    gen random tagged 6000 >"$MNT/Photos/2020/tagged.jpg"; note Photos/2020/tagged.jpg nonresident
    note_stream Photos/2020/tagged.jpg thumbnail random thumb 3000
    gen random party 10000 >"$MNT/Photos/party.jpg"; note Photos/party.jpg nonresident
    gen text packed 80000 >"$MNT/Packed/packed.txt"; note Packed/packed.txt compressed
    : >"$MNT/fragmented.bin"
    for i in 1 2 3 4 5 6; do
        gen random "fill-$i" 8192 >"$MNT/Fill/fill_$i.bin"; note "Fill/fill_$i.bin" nonresident
    done
    gen random gone 6000 >"$MNT/Docs/gone.bin"; note Docs/gone.bin nonresident
    gen text gone-note 250 >"$MNT/Docs/gone.txt"; note Docs/gone.txt resident
    # Zeros fill the rest, so that the fragmented file must take the gaps.
    dd if=/dev/zero of="$MNT/ballast.bin" bs=4096 status=none 2>/dev/null || true
    note ballast.bin nonresident
    unmount_img

    # Every other filler goes; the fragmented file fills the gaps.
    mount_img "$WORK/$img" "2021-05-06 07:08:09"
    for i in 1 3 5; do rm "$MNT/Fill/fill_$i.bin"; gone "Fill/fill_$i.bin"; done
    unmount_img
    mount_img "$WORK/$img" "2021-07-08 09:10:11"
    gen random fragmented 24000 >"$MNT/fragmented.bin"; note fragmented.bin fragmented
    unmount_img

    # Deleted last, so that nothing takes their clusters before the format.
    mount_img "$WORK/$img" "2021-09-10 11:12:13"
    rm "$MNT/Docs/gone.bin" "$MNT/Docs/gone.txt"; gone Docs/gone.bin Docs/gone.txt
    unmount_img

    cp --sparse=always "$WORK/$img" "$WORK/before.img"
    new_volume "$img" 4 4096 NEWVOLUME   # the quick format over the same image
    cp --sparse=always "$WORK/$img" "$WORK/reused.img"
    mv "$WORK/$img" "$OUT_DIR/$img"
    manifest_for "$img" "$WORK/before.img"

    # Three new files after the format take clusters of the old ones.
    mount_img "$WORK/reused.img" "2022-01-02 03:04:05"
    gen random new-1 20000 >"$MNT/new1.bin"
    gen random new-2 30000 >"$MNT/new2.bin"
    gen random new-3 40000 >"$MNT/new3.bin"
    unmount_img
    mv "$WORK/reused.img" "$OUT_DIR/reused.img"
    manifest_for reused.img "$WORK/before.img"
    reset_manifest
}

build_formatted
echo "NTFS deep-scan fixtures written to $OUT_DIR"
