#!/usr/bin/env bash
# Builds tests/fixtures/ntfs/ntfsstreams.img with mkntfs and ntfs-3g: deleted
# files with named $DATA streams (resident, non-resident, compressed) next
# to a live file with a stream of its own, which must not become a finding.
# ntfs-3g writes a stream through "FILE:STREAM" paths when mounted with
# streams_interface=windows.
#
# Run from the repository root, as root (ntfs-3g mounts through /dev/fuse).
# Needs: ntfs-3g (mkntfs, ntfs-3g, ntfslabel), attr (setfattr), sleuthkit
# (fls, icat), faketime (libfaketime), python3.
#
# Writes the image and <image>.manifest.tsv: one row per stream created,
# unnamed ones as NAME, named ones as NAME:STREAM.
set -euo pipefail

OUT_DIR=tests/fixtures/ntfs
IMAGE=ntfsstreams.img
FAKETIME_LIB=${FAKETIME_LIB:-/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1}
SERIAL=1A2B3C4D5E6F7082

for tool in mkntfs ntfs-3g ntfslabel setfattr fls icat python3 sha256sum mountpoint; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
[[ -r $FAKETIME_LIB ]] || { echo "missing libfaketime at $FAKETIME_LIB (Debian package faketime)" >&2; exit 1; }
[[ -d src ]] || { echo "run from the repository root" >&2; exit 1; }

WORK=$(mktemp -d)
MNT=$WORK/mnt
mkdir -p "$MNT"
NTFS_PID=
cleanup() {
    if mountpoint -q "$MNT"; then umount "$MNT" || true; fi
    if [[ -n $NTFS_PID ]]; then wait "$NTFS_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# gen KIND SEED SIZE: deterministic content (random bytes, or text lines).
gen() {
    python3 - "$@" <<'PY'
import random, sys
kind, seed, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(seed)
if kind == "random":
    data = rng.randbytes(size)
else:
    words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot"]
    lines, n = [], 0
    while sum(map(len, lines)) < size:
        lines.append("%s line %06d: %s %s\n" % (seed, n, rng.choice(words), rng.choice(words)))
        n += 1
    data = "".join(lines).encode()[:size]
sys.stdout.buffer.write(data)
PY
}

mount_img() {
    LD_PRELOAD=$FAKETIME_LIB FAKETIME="$1" TZ=UTC \
        ntfs-3g -o no_detach,streams_interface=windows "$WORK/$IMAGE" "$MNT" >>"$WORK/ntfs-3g.log" 2>&1 &
    NTFS_PID=$!
    for _ in $(seq 200); do
        mountpoint -q "$MNT" && return 0
        kill -0 "$NTFS_PID" 2>/dev/null || break
        sleep 0.05
    done
    echo "ntfs-3g could not mount the image:" >&2
    cat "$WORK/ntfs-3g.log" >&2
    exit 1
}
unmount_img() {
    umount "$MNT"
    wait "$NTFS_PID"
    NTFS_PID=
}

declare -a ROWS=()
# put PATH KIND SEED SIZE STATE: writes a file or a stream and notes it.
put() {
    gen "$2" "$3" "$4" >"$MNT/$1"
    local file=${1%%:*}
    ROWS+=("$5	$(stat -c %i "$MNT/$file")	${1##*/}	$4	$(sha256sum <"$MNT/$1" | cut -d' ' -f1)	$2")
}

truncate -s 4M "$WORK/$IMAGE"
mkntfs -F -Q -T -q -s 512 -c 4096 -L streams "$WORK/$IMAGE" >/dev/null 2>&1
ntfslabel -q --new-serial="$SERIAL" "$WORK/$IMAGE" >/dev/null

mount_img "@2021-03-04 05:06:07"
put "keep.txt" text keep 700 live
put "keep.txt:Zone.Identifier" text zone-keep 90 live
put "download.bin" random download 9000 deleted
put "download.bin:Zone.Identifier" text zone-download 100 deleted
put "report.txt" text report 3000 deleted
put "report.txt:summary.doc" random summary 20000 deleted
put "tiny.dat" random tiny 10 deleted
put "tiny.dat:extra" random extra 1234 deleted
mkdir "$MNT/Packed"
setfattr -h -v 0x00000800 -n system.ntfs_attrib_be "$MNT/Packed"   # compressed: what is made inside is too
put "Packed/packed.txt" text packed 40000 deleted
put "Packed/packed.txt:notes.txt" text notes 70000 deleted
unmount_img

mount_img "@2021-03-05 05:06:07"
rm "$MNT/download.bin" "$MNT/report.txt" "$MNT/tiny.dat" "$MNT/Packed/packed.txt"
unmount_img

mv "$WORK/$IMAGE" "$OUT_DIR/$IMAGE"
manifest=$OUT_DIR/$IMAGE.manifest.tsv
printf 'state\trecord\tname\tsize\tsha256\tkind\n' >"$manifest"
printf '%s\n' "${ROWS[@]}" >>"$manifest"

# The Sleuth Kit must read every deleted stream back with its hash.
listing=$(fls -r -d -p "$OUT_DIR/$IMAGE")
bad=0
while IFS=$'\t' read -r state record name size sha kind; do
    [[ $state == deleted ]] || continue
    address=$(grep -F -e "* $record-128-" <<<"$listing" | grep -F -e "$(basename "$name")" | grep -E ":	.*${name##*/}\$" | head -1 |
              sed -E 's/^[^*]*\* ([0-9]+-128-[0-9]+):.*/\1/') || true
    got=$(icat "$OUT_DIR/$IMAGE" "$address" 2>/dev/null | sha256sum | cut -d' ' -f1)
    if [[ $got != "$sha" ]]; then echo "icat does not read $name ($address) back" >&2; bad=1; fi
done < <(tail -n +2 "$manifest")
exit $bad
