#!/usr/bin/env bash
# Disk images in containers (QCOW2, VHDX, VMDK, E01) and split into raw
# pieces read exactly as the raw image: the same listing and the same
# recovered bytes, a whole disk's partition included. A damaged container
# ends in one clear line; a wipe or a clean of one is refused and leaves it
# as it was. The containers come from tools/make_container_fixtures.sh.
set -uo pipefail
cli=$1
fixtures=$2
containers=$fixtures/containers
work=$(mktemp -d /tmp/tallowin-containers-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
run() { "$cli" "$@" < /dev/null > "$work/out" 2> "$work/err"; status=$?; }

# The listing and the recovered files of a source, under $work/NAME.
take() {  # take NAME SOURCE
  run scan "$2"
  [[ $status -eq 0 ]] || fail "scan $2: exit status $status: $(head -c 2000 "$work/err")"
  mv "$work/out" "$work/$1.list"
  run recover --out "$work/$1.files" --all --hide-overwritten "$2"
  [[ $status -eq 0 ]] || fail "recover $2: exit status $status: $(head -c 2000 "$work/err")"
  [[ -n $(find "$work/$1.files" -type f) ]] || fail "recover $2: no file was recovered"
}

for case in fat12:fat/fat12.img ntfs512:ntfs/ntfs512.img; do
  name=${case%%:*}
  take "$name-raw" "$fixtures/${case#*:}"
  for container in "$name.qcow2" "$name.vhdx" "$name.vmdk" "$name.E01" "$name.split.001" \
                   "mbrdisk.qcow2" "mbrdisk.vhdx" "mbrdisk.vmdk" "mbrdisk.E01"; do
    [[ $name == fat12 || $container != mbrdisk.* ]] || continue  # the disk holds the FAT12 volume
    take "$container" "$containers/$container"
    cmp -s "$work/$name-raw.list" "$work/$container.list" ||
      fail "$container lists otherwise than $name's raw image: $(diff "$work/$name-raw.list" "$work/$container.list" | head -20)"
    diff -r "$work/$name-raw.files" "$work/$container.files" > "$work/diff" ||
      fail "$container: recovered files differ from the raw image's: $(head -20 "$work/diff")"
  done
done

# The whole disk's partition is named as one.
run scan "$containers/mbrdisk.vhdx"
grep -q "Partition 1 of .*mbrdisk.vhdx: FAT" "$work/out" "$work/err" || fail "mbrdisk.vhdx: no line for its partition"

# A damaged container: one error line naming the format, exit status 2.
for case in "damaged-short.E01:E01" "damaged-header.vhdx:VHDX" "damaged-short.qcow2:QCOW2"; do
  image=${case%%:*}
  run scan "$containers/$image"
  [[ $status -eq 2 ]] || fail "scan $image: exit status $status, expected 2"
  [[ $(wc -l < "$work/err") -ge 1 ]] || fail "scan $image: no error line"
  grep -q "$image: not a readable ${case#*:} image: ." "$work/err" ||
    fail "scan $image: the error does not name the format and the cause: $(cat "$work/err")"
done

# A wipe or a clean is refused before anything is written.
before=$(md5sum < "$containers/fat12.qcow2")
run wipe --yes --all "$containers/fat12.qcow2"
[[ $status -eq 2 ]] || fail "wipe of a QCOW2 image: exit status $status"
grep -q "QCOW2 image is opened read-only" "$work/err" || fail "wipe of a QCOW2 image: $(cat "$work/err")"
run clean --free-space "$containers/fat12.split.001"
[[ $status -ne 0 ]] || fail "clean of a split raw image: succeeded"
grep -q "split raw image is opened read-only" "$work/err" || fail "clean of a split raw image: $(cat "$work/err")"
[[ $(md5sum < "$containers/fat12.qcow2") == "$before" ]] || fail "the wipe changed the QCOW2 image"
echo "containers: all cases passed"
