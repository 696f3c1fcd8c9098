#!/usr/bin/env bash
# Builds the NTFS test images in tests/fixtures/ntfs/ with mkntfs and ntfs-3g,
# so that every deleted file in them was deleted by a real NTFS driver.
#
# Run from the repository root, as root (ntfs-3g mounts through /dev/fuse).
# Sourced (tools/make_ntfs_deep_fixtures.sh), it defines its steps and
# builds nothing.
# Needs: ntfs-3g (mkntfs, ntfs-3g, ntfsinfo, ntfsundelete), attr (setfattr),
# sleuthkit (fls, icat, istat), faketime (libfaketime), python3.
#
# Every mount runs ntfs-3g under libfaketime with a frozen clock, mkntfs runs
# with -T (zero time, which also seeds its GUIDs with a constant) and
# ntfslabel sets a fixed serial number, so a re-run gives the same images
# byte for byte.
#
# For each image it writes:
#   <image>                    the volume
#   <image>.manifest.tsv       one row per file created, live or deleted
set -euo pipefail

OUT_DIR=tests/fixtures/ntfs
FAKETIME_LIB=${FAKETIME_LIB:-/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1}
SERIAL=0x1A2B3C4D5E6F7081

for tool in mkntfs ntfs-3g ntfsinfo ntfslabel ntfsundelete setfattr fls icat istat python3 sha256sum mountpoint; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
[[ -r $FAKETIME_LIB ]] || { echo "missing libfaketime at $FAKETIME_LIB (Debian package faketime)" >&2; exit 1; }
[[ -d src ]] || { echo "run from the repository root" >&2; exit 1; }

WORK=$(mktemp -d)
MNT=$WORK/mnt
mkdir -p "$MNT" "$OUT_DIR"
NTFS_PID=

cleanup() {
    if mountpoint -q "$MNT"; then umount "$MNT" || true; fi
    if [[ -n $NTFS_PID ]]; then wait "$NTFS_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# ---------------------------------------------------------------- contents

# gen KIND SEED SIZE: deterministic content on stdout.
#   random  - seeded pseudo-random bytes (does not compress)
#   text    - numbered lines of words (compresses well)
#   zero    - zero bytes
gen() {
    python3 - "$@" <<'PY'
import random, sys
kind, seed, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
out = sys.stdout.buffer
if kind == "random":
    out.write(random.Random(seed).randbytes(size))
elif kind == "text":
    words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
    rng = random.Random(seed)
    buf = bytearray()
    n = 0
    while len(buf) < size:
        buf += ("%s line %06d: %s %s %s\n" % (seed, n, rng.choice(words), rng.choice(words),
                                              rng.choice(words))).encode()
        n += 1
    out.write(bytes(buf[:size]))
elif kind == "zero":
    out.write(bytes(size))
else:
    sys.exit("unknown kind " + kind)
PY
}

# write_at FILE OFFSET KIND SEED SIZE: writes generated content at OFFSET
# without truncating, so skipped ranges stay holes.
write_at() {
    gen "$3" "$4" "$5" | python3 -c '
import os, sys
with open(sys.argv[1], "r+b" if os.path.exists(sys.argv[1]) else "wb") as f:
    f.seek(int(sys.argv[2]))
    f.write(sys.stdin.buffer.read())
' "$1" "$2"
}

# ---------------------------------------------------------------- mounting

# mount_img IMAGE "YYYY-MM-DD hh:mm:ss" [OPTIONS]: mounts with a frozen clock.
mount_img() {
    LD_PRELOAD=$FAKETIME_LIB FAKETIME="$2" TZ=UTC \
        ntfs-3g -o "no_detach${3:+,$3}" "$1" "$MNT" >>"$WORK/ntfs-3g.log" 2>&1 &
    NTFS_PID=$!
    for _ in $(seq 200); do
        mountpoint -q "$MNT" && return 0
        kill -0 "$NTFS_PID" 2>/dev/null || break
        sleep 0.05
    done
    echo "ntfs-3g could not mount $1:" >&2
    cat "$WORK/ntfs-3g.log" >&2
    exit 1
}

# unmount_img: unmounts and waits until ntfs-3g has written everything back.
unmount_img() {
    umount "$MNT"
    wait "$NTFS_PID"
    NTFS_PID=
}

# ---------------------------------------------------------------- manifest

# Rows are kept in creation order; KEYS holds the paths relative to the mount.
declare -a KEYS=()
declare -A RECORD=() SIZE=() SHA=() KIND=() STATE=() INTACT=() IN_DEL_DIR=()

# note PATH KIND: records a file just written (its record number is the
# inode number that ntfs-3g reports, its hash that of the content read back).
note() {
    local path=$1
    KEYS+=("$path")
    RECORD[$path]=$(stat -c %i "$MNT/$path")
    SIZE[$path]=$(stat -c %s "$MNT/$path")
    SHA[$path]=$(sha256sum <"$MNT/$path" | cut -d' ' -f1)
    KIND[$path]=$2
    STATE[$path]=live
    INTACT[$path]=1
    IN_DEL_DIR[$path]=0
}

# refresh PATH: re-reads size and hash after the file was written to.
refresh() {
    SIZE[$1]=$(stat -c %s "$MNT/$1")
    SHA[$1]=$(sha256sum <"$MNT/$1" | cut -d' ' -f1)
}

# gone PATH...: the files have been deleted.
gone() {
    local path
    for path in "$@"; do STATE[$path]=deleted; done
}

# overwritten PATH...: the deleted files' clusters were taken by another file.
overwritten() {
    local path
    for path in "$@"; do INTACT[$path]=0; done
}

# write_manifest IMAGE: one row per file, in record-number order.
write_manifest() {
    local manifest=$OUT_DIR/$1.manifest.tsv path folder name
    local -a by_record
    mapfile -t by_record < <(for path in "${KEYS[@]}"; do printf '%s\t%s\n' "${RECORD[$path]}" "$path"; done \
        | sort -n -k1,1 | cut -f2-)
    printf 'state\trecord\tfolder\tname\tsize\tsha256\tkind\tintact\tin_deleted_folder\n' >"$manifest"
    for path in "${by_record[@]}"; do
        name=${path##*/}
        if [[ $path == */* ]]; then folder="\\${path%/*}\\"; else folder="\\"; fi
        folder=${folder//\//\\}
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${STATE[$path]}" "${RECORD[$path]}" \
            "$folder" "$name" "${SIZE[$path]}" "${SHA[$path]}" "${KIND[$path]}" \
            "${INTACT[$path]}" "${IN_DEL_DIR[$path]}" >>"$manifest"
    done
}

# check_deleted IMAGE: checks the manifest against The Sleuth Kit: fls must
# list every deleted file under its record number, and icat must read back
# exactly the files marked intact with their original hash.
check_deleted() {
    local img=$OUT_DIR/$1 path got bad=0 listing
    # The Sleuth Kit reads no volume with sectors smaller than 512 bytes;
    # such an image is checked by the tests' manifest comparison alone.
    if ! listing=$(fls -r -d -p "$img" 2>/dev/null); then
        echo "$1: fls cannot read this volume, the manifest is not cross-checked" >&2
        return 0
    fi
    for path in "${KEYS[@]}"; do
        [[ ${STATE[$path]} == deleted ]] || continue
        if ! grep -qxF -e "-/r * ${RECORD[$path]}-128-2:"$'\t'"$path" <<<"$listing"; then
            echo "$1: fls does not list deleted $path as record ${RECORD[$path]}" >&2
            bad=1
        fi
        got=$(icat "$img" "${RECORD[$path]}" 2>/dev/null | sha256sum | cut -d' ' -f1)
        if [[ ${INTACT[$path]} == 1 && $got != "${SHA[$path]}" ]]; then
            echo "$1: deleted $path (record ${RECORD[$path]}) no longer reads back intact" >&2
            bad=1
        elif [[ ${INTACT[$path]} == 0 && $got == "${SHA[$path]}" ]]; then
            echo "$1: deleted $path (record ${RECORD[$path]}) was expected to be overwritten" >&2
            bad=1
        fi
    done
    return $bad
}

# reset_manifest: forgets the rows of the previous image.
reset_manifest() {
    KEYS=()
    RECORD=() SIZE=() SHA=() KIND=() STATE=() INTACT=() IN_DEL_DIR=()
}

# new_volume IMAGE MEGABYTES CLUSTER LABEL [SECTOR]
new_volume() {
    local img=$WORK/$1
    truncate -s "${2}M" "$img"
    mkntfs -F -Q -T -q -s "${5:-512}" -c "$3" -L "$4" "$img" >/dev/null 2>&1 \
        || { echo "mkntfs failed for $1" >&2; mkntfs -F -Q -T -s "${5:-512}" -c "$3" -L "$4" "$img"; exit 1; }
    ntfslabel -q --new-serial="${SERIAL#0x}" "$img" >/dev/null
}

# finish IMAGE: moves the image into place, checks it and writes its manifest.
finish() {
    local img=$OUT_DIR/$1
    mv "$WORK/$1" "$img"
    write_manifest "$1"
    check_deleted "$1"
    reset_manifest
}

# ================================================================ ntfs4k.img
# 4096-byte clusters: every kind of deleted file.

build_4k() {
    local img=ntfs4k.img i
    new_volume "$img" 8 4096 TALLOWIN4K

    # Phase A: create everything (with compression allowed in marked folders).
    mount_img "$WORK/$img" "2021-03-04 05:06:07" compression
    mkdir -p "$MNT/Docs/Old" "$MNT/Trash/Sub" "$MNT/Packed" "$MNT/Fill" \
        "$MNT/Документы" "$MNT/文档"
    setfattr -n system.ntfs_attrib_be -v 0x00000800 "$MNT/Packed"

    gen text readme 250 >"$MNT/readme.txt"; note readme.txt resident
    gen random live-report 30000 >"$MNT/Docs/live_report.bin"; note Docs/live_report.bin nonresident

    gen text note 300 >"$MNT/note.txt"; note note.txt resident
    : >"$MNT/empty.dat"; note empty.dat empty
    gen random report 20000 >"$MNT/Docs/report.bin"; note Docs/report.bin nonresident
    gen text memo 500 >"$MNT/Docs/Old/memo.txt"; note Docs/Old/memo.txt resident
    gen random picture 10000 >"$MNT/Docs/Old/picture.jpg"; note Docs/Old/picture.jpg nonresident
    gen text quarterly 420 >"$MNT/Docs/Quarterly Report 2020.txt"
    setfattr -n system.ntfs_dos_name -v "QUARTE~1.TXT" "$MNT/Docs/Quarterly Report 2020.txt"
    note "Docs/Quarterly Report 2020.txt" resident
    gen text short-name 180 >"$MNT/Docs/SHORT.TXT"
    setfattr -n system.ntfs_dos_name -v "SHORT.TXT" "$MNT/Docs/SHORT.TXT"
    note Docs/SHORT.TXT resident

    gen random with-stream 9000 >"$MNT/Docs/with_stream.bin"
    setfattr -n user.Zone.Identifier -v "[ZoneTransfer]ZoneId=3" "$MNT/Docs/with_stream.bin"
    gen random stream-body 6000 >"$WORK/stream"
    setfattr -n user.thumbnail -v "0s$(base64 -w0 <"$WORK/stream")" "$MNT/Docs/with_stream.bin"
    note Docs/with_stream.bin ads

    gen text cyrillic 400 >"$MNT/Документы/Отчёт.txt"; note Документы/Отчёт.txt resident
    gen text latin 350 >"$MNT/Crème brûlée.txt"; note "Crème brûlée.txt" resident
    gen random cjk 12000 >"$MNT/文档/报告.bin"; note 文档/报告.bin nonresident

    gen text trash-notes 280 >"$MNT/Trash/old_notes.txt"; note Trash/old_notes.txt resident
    gen random trash-data 11000 >"$MNT/Trash/old_data.bin"; note Trash/old_data.bin nonresident
    gen random trash-deep 5000 >"$MNT/Trash/Sub/deep.bin"; note Trash/Sub/deep.bin nonresident

    # Compressed: 64 KiB units of 16 clusters; text compresses, random does
    # not (stored raw), an all-zero unit becomes a hole.
    gen text packed-text 200000 >"$MNT/Packed/packed_text.txt"; note Packed/packed_text.txt compressed
    gen random packed-random 150000 >"$MNT/Packed/packed_random.bin"; note Packed/packed_random.bin compressed
    {
        gen text packed-mixed-0 65536
        gen zero - 65536
        gen random packed-mixed-2 65536
        gen text packed-mixed-3 30000
    } >"$MNT/Packed/packed_mixed.bin"
    note Packed/packed_mixed.bin compressed

    # Sparse: 16 clusters of data, 32 of hole, 16 of data, 32 of hole, then
    # the last 10000 bytes.
    : >"$MNT/sparse.dat"
    write_at "$MNT/sparse.dat" 0 random sparse-0 65536
    write_at "$MNT/sparse.dat" 196608 random sparse-1 65536
    write_at "$MNT/sparse.dat" 393216 random sparse-2 10000
    note sparse.dat sparse

    # Sparse, not compressed, with holes that are not whole 16-cluster units:
    # 3 clusters of data, a hole of 5, 2 clusters of data, then a hole of 11
    # clusters up to a size that ends inside the last cluster.
    : >"$MNT/sparse_odd.dat"
    write_at "$MNT/sparse_odd.dat" 0 random sparse-odd-0 12288
    write_at "$MNT/sparse_odd.dat" 32768 random sparse-odd-1 8192
    truncate -s 82020 "$MNT/sparse_odd.dat"
    note sparse_odd.dat sparse

    # The victim (4 clusters) whose clusters are reused, the file that reuses
    # them, and the fragmented file: created now, so that no record freed
    # later gets reused when they are filled.
    gen random victim 16000 >"$MNT/victim.bin"; note victim.bin nonresident
    : >"$MNT/reuser.bin"
    : >"$MNT/fragmented.bin"

    # Fillers of 2 clusters each; every other one is deleted later to leave
    # gaps for the fragmented file.
    for i in $(seq -w 1 16); do
        gen random "fill-$i" 8192 >"$MNT/Fill/fill_$i.bin"; note "Fill/fill_$i.bin" nonresident
    done

    # Ballast fills the rest of the volume, so that later writes must go
    # into the clusters freed by deletions.
    dd if=/dev/zero of="$MNT/ballast.bin" bs=4096 status=none 2>/dev/null || true
    note ballast.bin nonresident
    unmount_img

    # Phase B: delete every other filler.
    mount_img "$WORK/$img" "2021-05-06 07:08:09"
    for i in $(seq -w 1 2 16); do rm "$MNT/Fill/fill_$i.bin"; gone "Fill/fill_$i.bin"; done
    unmount_img

    # Phase C: the fragmented file fills the 8 gaps of 2 clusters.
    mount_img "$WORK/$img" "2021-07-08 09:10:11"
    gen random fragmented 63000 >"$MNT/fragmented.bin"; note fragmented.bin fragmented
    for i in $(seq -w 1 2 16); do overwritten "Fill/fill_$i.bin"; done
    unmount_img

    # Phase D: delete the victim, then write 2 clusters that take half of it.
    mount_img "$WORK/$img" "2021-09-10 11:12:13"
    rm "$MNT/victim.bin"; gone victim.bin
    unmount_img
    mount_img "$WORK/$img" "2021-11-12 13:14:15"
    gen random reuser 8000 >"$MNT/reuser.bin"; note reuser.bin nonresident
    overwritten victim.bin
    unmount_img

    # Phase E: delete the rest.
    mount_img "$WORK/$img" "2022-01-02 03:04:05"
    rm "$MNT/note.txt" "$MNT/empty.dat" "$MNT/Docs/report.bin" "$MNT/Docs/Old/memo.txt" \
        "$MNT/Docs/Old/picture.jpg" "$MNT/Docs/Quarterly Report 2020.txt" "$MNT/Docs/SHORT.TXT" \
        "$MNT/Docs/with_stream.bin" "$MNT/Документы/Отчёт.txt" "$MNT/Crème brûlée.txt" \
        "$MNT/文档/报告.bin" "$MNT/Packed/packed_text.txt" "$MNT/Packed/packed_random.bin" \
        "$MNT/Packed/packed_mixed.bin" "$MNT/sparse.dat" "$MNT/sparse_odd.dat" "$MNT/fragmented.bin"
    gone note.txt empty.dat Docs/report.bin Docs/Old/memo.txt Docs/Old/picture.jpg \
        "Docs/Quarterly Report 2020.txt" Docs/SHORT.TXT Docs/with_stream.bin Документы/Отчёт.txt \
        "Crème brûlée.txt" 文档/报告.bin Packed/packed_text.txt Packed/packed_random.bin \
        Packed/packed_mixed.bin sparse.dat sparse_odd.dat fragmented.bin
    rm -r "$MNT/Trash"
    gone Trash/old_notes.txt Trash/old_data.bin Trash/Sub/deep.bin
    IN_DEL_DIR[Trash/old_notes.txt]=1 IN_DEL_DIR[Trash/old_data.bin]=1 IN_DEL_DIR[Trash/Sub/deep.bin]=1
    unmount_img

    finish "$img"
}

# ================================================================ ntfs512.img
# 512-byte clusters: a file record spans two clusters.

build_512() {
    local img=ntfs512.img
    new_volume "$img" 2 512 TALLOWIN512
    mount_img "$WORK/$img" "2021-03-04 05:06:07"
    mkdir "$MNT/Dir"
    gen text keep512 300 >"$MNT/keep.txt"; note keep.txt resident
    gen text small512 200 >"$MNT/small.txt"; note small.txt resident
    gen random multi512 5000 >"$MNT/multi.bin"; note multi.bin nonresident
    gen random inner512 1500 >"$MNT/Dir/inner.bin"; note Dir/inner.bin nonresident
    unmount_img
    mount_img "$WORK/$img" "2022-01-02 03:04:05"
    rm "$MNT/small.txt" "$MNT/multi.bin" "$MNT/Dir/inner.bin"
    gone small.txt multi.bin Dir/inner.bin
    unmount_img
    finish "$img"
}

# ================================================================ ntfs64k.img
# 64 KiB clusters: a file record is a sixty-fourth of a cluster.

build_64k() {
    local img=ntfs64k.img
    new_volume "$img" 2 65536 TALLOWIN64K
    mount_img "$WORK/$img" "2021-03-04 05:06:07"
    mkdir "$MNT/Dir"
    gen random keep64k 70000 >"$MNT/keep.bin"; note keep.bin nonresident
    gen text small64k 200 >"$MNT/small.txt"; note small.txt resident
    gen random multi64k 150000 >"$MNT/multi.bin"; note multi.bin nonresident
    gen random inner64k 70000 >"$MNT/Dir/inner.bin"; note Dir/inner.bin nonresident
    unmount_img
    mount_img "$WORK/$img" "2022-01-02 03:04:05"
    rm "$MNT/small.txt" "$MNT/multi.bin" "$MNT/Dir/inner.bin"
    gone small.txt multi.bin Dir/inner.bin
    unmount_img
    finish "$img"
}

# ================================================================ ntfs256.img
# 256-byte sectors and clusters: a 512-byte fix-up block spans two clusters.

build_256() {
    local img=ntfs256.img
    new_volume "$img" 2 256 TALLOWIN256 256
    mount_img "$WORK/$img" "2021-03-04 05:06:07"
    mkdir "$MNT/Dir"
    gen text keep256 300 >"$MNT/keep.txt"; note keep.txt resident
    gen text small256 200 >"$MNT/small.txt"; note small.txt resident
    gen random multi256 3000 >"$MNT/multi.bin"; note multi.bin nonresident
    gen random inner256 1500 >"$MNT/Dir/inner.bin"; note Dir/inner.bin nonresident
    unmount_img
    mount_img "$WORK/$img" "2022-01-02 03:04:05"
    rm "$MNT/small.txt" "$MNT/multi.bin" "$MNT/Dir/inner.bin"
    gone small.txt multi.bin Dir/inner.bin
    unmount_img
    finish "$img"
}

# ================================================================ ntfsext.img
# A live folder of 300 files whose $FILE_NAME lives in an extension record,
# as ntfs-3g leaves it: its index and extended attributes filled its record,
# and the $FILE_NAME re-added by a rename to a longer name no longer fitted. (A deleted file whose $DATA continues in extension records
# cannot be made this way: ntfs-3g makes room by moving the $FILE_NAMEs out
# first and removes them from the extension record when they are unlinked,
# so nothing names the deleted file any more. Such files are composed in
# tests/ntfs/ntfs_extension_test.cpp.)

# moved_out IMAGE RECORD TYPE: true when ntfsinfo reports an attribute of
# TYPE (FILE_NAME, DATA) of live record RECORD from another record.
moved_out() {
    ntfsinfo -f -i "$2" "$1" 2>/dev/null \
        | sed -n "s/^Dumping attribute \\\$$3 (0x[0-9a-f]*) from mft record \([0-9]*\).*/\1/p" | grep -qvx "$2"
}

build_ext() {
    local img=ntfsext.img i folder renamed name folder_record kind
    folder="Big folder"
    renamed="Big folder whose name grew longer than the room its record had left"
    new_volume "$img" 4 512 TALLOWINEXT
    mount_img "$WORK/$img" "2021-03-04 05:06:07"
    mkdir "$MNT/$folder"
    # Every 50th member is larger than its record can hold.
    python3 - "$MNT/$folder" <<'PY'
import os, random, sys
words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
for i in range(300):
    rng = random.Random("member-%03d" % i)
    text = "".join("member %03d line %03d: %s %s\n" % (i, n, rng.choice(words), rng.choice(words)) for n in range(120))
    with open(os.path.join(sys.argv[1], "member %03d with a name long enough to fill the index.txt" % i), "w") as f:
        f.write(text[:3000 if i % 50 == 0 else 200])
PY
    for i in 1 2 3 4 5 6; do
        setfattr -n "user.note$i" -v "$(printf 'note %d %0100d' "$i" 0)" "$MNT/$folder"
    done
    mv "$MNT/$folder" "$MNT/$renamed"
    folder_record=$(stat -c %i "$MNT/$renamed")
    for i in $(seq -w 0 299); do
        kind=resident
        ((10#$i % 50 == 0)) && kind=nonresident
        note "$renamed/member $i with a name long enough to fill the index.txt" "$kind"
    done
    unmount_img

    mount_img "$WORK/$img" "2022-01-02 03:04:05"
    for i in 010 050 299; do
        name="$renamed/member $i with a name long enough to fill the index.txt"
        rm "$MNT/$name"; gone "$name"
    done
    unmount_img

    # The image is only worth keeping if the name really moved.
    moved_out "$WORK/$img" "$folder_record" FILE_NAME \
        || { echo "$img: the folder's \$FILE_NAME stayed in its base record" >&2; exit 1; }
    finish "$img"
}

# Sourced by another fixture script, this file only lends its steps.
[[ ${BASH_SOURCE[0]} == "$0" ]] || return 0

# With image names as arguments (ntfs4k.img ...), only those are built.
images=("$@")
((${#images[@]})) || images=(ntfs4k.img ntfs512.img ntfs64k.img ntfs256.img ntfsext.img)
for image in "${images[@]}"; do
    case $image in
        ntfs4k.img) build_4k ;;
        ntfs512.img) build_512 ;;
        ntfs64k.img) build_64k ;;
        ntfs256.img) build_256 ;;
        ntfsext.img) build_ext ;;
        *) echo "unknown image $image" >&2; exit 1 ;;
    esac
done
echo "NTFS fixtures written to $OUT_DIR"
