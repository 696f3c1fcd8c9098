#!/usr/bin/env bash
# Recovering into a folder, run after run: one folder per drive when files of
# several drives keep their folders, a target that cannot take files refused
# before the scan, a rerun with --skip-existing that writes nothing new, and
# what the JSON and the hash list say about each file.
set -uo pipefail
cli=$1
fixtures=$2
work=$(mktemp -d /tmp/tallowin-recover-runs-XXXXXX)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
run() { "$cli" "$@" < /dev/null > "$work/out" 2> "$work/err"; status=$?; }
expect() { [[ $status -eq $1 ]] || fail "$2: exit status $status, expected $1: $(head -c 2000 "$work/err")"; }
summary() { tail -1 "$work/out" | python3 -c "import json,sys; print(json.load(sys.stdin)['summary']['$1'])"; }
listing() { (cd "$1" && find . -type f | LC_ALL=C sort); }

fat12=$fixtures/fat/fat12.img
fat16=$fixtures/fat/fat16.img

# Two drives with the same folders: each keeps its own below its letter.
out=$work/two-drives
run recover --keep-structure --all --out "$out" "$fat12" "$fat16"
expect 1 "recover of two drives"  # with files rated Overwritten: copied, but no success
for drive in C D; do
  [[ -f "$out/$drive/Docs/Report 2007.doc" ]] || fail "no $drive/Docs/Report 2007.doc: $(listing "$out")"
done
[[ $(cmp -s "$out/C/Docs/Report 2007.doc" "$out/D/Docs/Report 2007.doc"; echo $?) -ne 0 ]] ||
  fail "the two drives' files are the same"
if listing "$out" | grep -q ' (1)'; then fail "a drive's file was renamed: $(listing "$out")"; fi
# One drive keeps the layout it always had.
run recover --keep-structure --name "report 2007" --out "$work/one-drive" "$fat12"
[[ -f "$work/one-drive/Docs/Report 2007.doc" ]] || fail "one drive: $(listing "$work/one-drive")"

# A target that cannot take files: one line, status 2, before any scan.
touch "$work/a-file"
mkdir "$work/locked"
chmod 555 "$work/locked"
targets=("$work/a-file" /dev/null "" "$work/a-file/below")
# root may write anywhere: the locked folder only counts for others.
[[ $(id -u) -ne 0 ]] && targets+=("$work/locked" "$work/locked/new")
for target in "${targets[@]}"; do
  run recover --all --out "$target" "$fat12"
  expect 2 "recover into \"$target\""
  [[ $(wc -l < "$work/err") -eq 1 ]] || fail "\"$target\": not one line: $(cat "$work/err")"
  if grep -q "^ Scan " "$work/err"; then fail "\"$target\" was refused only after the scan"; fi
done

# Flat, two drives: "Report 2007.doc" of both (2,048 and 8,192 bytes) share
# a name. A rerun with --skip-existing finds every file where the first run
# put it and writes nothing.
out=$work/flat
run recover --all --json --out "$out" "$fat12" "$fat16"
expect 1 "flat recovery"  # with files rated Overwritten
before=$(listing "$out")
run recover --all --json --skip-existing --out "$out" "$fat12" "$fat16"
expect 0 "rerun"
[[ $(summary whole) -eq 0 && $(summary skipped) -gt 20 ]] || fail "the rerun wrote files again: $(tail -1 "$work/out")"
[[ $(listing "$out") == "$before" ]] || fail "the rerun changed the folder: $(diff <(echo "$before") <(listing "$out"))"
# A part left of a file by an earlier run goes once the file comes back whole.
rm "$out/Dawn of FAT.txt"
echo "cut short" > "$out/Dawn of FAT.txt.part"
run recover --all --skip-existing --out "$out" "$fat12" "$fat16"
expect 0 "rerun after a part"
[[ -f "$out/Dawn of FAT.txt" && ! -e "$out/Dawn of FAT.txt.part" ]] || fail "the stale part stayed: $(listing "$out")"

# A file that could not be written at all has no target in the JSON.
out=$work/blocked
mkdir -p "$out" "$work/elsewhere"
ln -s "$work/elsewhere" "$out/Docs"
run recover --keep-structure --json --name "report 2007" --out "$out" "$fat12"
expect 1 "recover through a link"
grep -q '"outcome":"failed"' "$work/out" || fail "no failed file: $(cat "$work/out")"
grep -q '"target":null' "$work/out" || fail "a failed file names a target: $(cat "$work/out")"

# Hashes: in the JSON, and a list sha256sum checks.
out=$work/hashed
run recover --all --json --hash sha256 --out "$out" "$fat12"
expect 1 "recover --hash"  # with files rated Overwritten
(cd "$out" && sha256sum --quiet -c hashes.txt) || fail "sha256sum -c failed: $(cat "$out/hashes.txt")"
[[ $(wc -l < "$out/hashes.txt") -eq $(find "$out" -type f ! -name hashes.txt | wc -l) ]] ||
  fail "not every file is in hashes.txt"
expected=$(sha256sum "$out/Dawn of FAT.txt" | cut -d' ' -f1)
grep -q "\"name\":\"Dawn of FAT.txt\".*\"sha256\":\"$expected\"" "$work/out" || fail "no hash in the JSON: $(cat "$work/out")"
run recover --all --hash md5 --skip-existing --out "$out" "$fat12"
(cd "$out" && md5sum --quiet -c hashes.txt) || fail "md5sum -c failed on the rerun's list"
run recover --all --hash crc32 --out "$out" "$fat12"
expect 2 "an unknown hash"
echo "recover runs: all checks passed"
