#!/usr/bin/env bash
# tallowin-cli image: a raw image and a container copied byte for byte with a
# map that lists one copied range; no file replaced without --resume; a
# resumed run over a whole map copies nothing more; a map of another source
# refused; the target never on the source itself.
set -uo pipefail
cli=$1
fixtures=$2
work=$(mktemp -d /tmp/tallowin-image-cli-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
run() { "$cli" "$@" < /dev/null > "$work/out" 2> "$work/err"; status=$?; }
expect() {  # expect STATUS WHAT
  [[ $status -eq $1 ]] || fail "$2: exit status $status, expected $1: $(head -c 2000 "$work/err")"
}
expect_error() {  # expect_error TEXT WHAT
  grep -qF -- "$1" "$work/err" || fail "$2: no \"$1\" in: $(head -c 2000 "$work/err")"
}

raw=$fixtures/fat/fat12.img
size=$(stat -c %s "$raw")

run image "$raw" "$work/copy.img"
expect 0 "a healthy image"
cmp -s "$raw" "$work/copy.img" || fail "the copy differs from its source"
expect_error "Image complete:" "a healthy image"
map_lines=$(grep -v '^#' "$work/copy.img.map")
[[ $map_lines =~ ^0x0+[[:space:]]+0x0*$(printf '%X' "$size")[[:space:]]+\+$ ]] || fail "map: $map_lines"

# A container read through its library comes out as the raw disk it holds.
run image "$fixtures/containers/fat12.qcow2" "$work/from-qcow2.img" --map "$work/qcow2.map"
expect 0 "a QCOW2 source"
cmp -s "$raw" "$work/from-qcow2.img" || fail "the QCOW2 copy differs from the raw image"
[[ -f $work/qcow2.map ]] || fail "--map was not written"

# Nothing is replaced: the image and its map stay as they are.
echo "keep me" > "$work/taken.img"
run image "$raw" "$work/taken.img"
expect 2 "an existing target"
expect_error "is there already" "an existing target"
[[ $(cat "$work/taken.img") == "keep me" ]] || fail "an existing target was changed"
run image "$raw" "$work/copy.img"
expect 2 "an existing image without --resume"

# Resumed over a whole map: nothing is left to read, the image is unchanged.
run image "$raw" "$work/copy.img" --resume
expect 0 "a resumed whole image"
cmp -s "$raw" "$work/copy.img" || fail "the resumed copy differs"

# A map of another size is not continued.
printf '0x0 0x200 +\n' > "$work/copy.img.map"
run image "$raw" "$work/copy.img" --resume
expect 2 "a map of another source"
expect_error "cannot be continued" "a map of another source"

run image "$raw" "$raw"
expect 2 "the source as its own target"
expect_error "would be written to the disk it copies" "the source as its own target"

run image "$work/absent.img" "$work/x.img"
expect 2 "a missing source"
[[ ! -e $work/x.img ]] || fail "a target was made for a missing source"
echo "ok"
