#!/usr/bin/env bash
# The command line as typed: a word it does not know is named with the
# nearest one; view options combine (both ends of a range, both dates, a type
# in a folder, any extension, names in normal form and with wildcards); the
# table says which times are UTC; entries, --entry and the body file.
set -uo pipefail
cli=$1
fixtures=$2
work=$(mktemp -d /tmp/tallowin-command-line-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
run() { "$cli" "$@" < /dev/null > "$work/out" 2> "$work/err"; status=$?; }
fat16=$fixtures/fat/fat16.img
ntfs=$fixtures/ntfs/ntfs4k.img

# Typos before the subcommand: "ARGS|what the one line must say".
while IFS='|' read -r args said; do
  read -ra words <<< "$args"
  run "${words[@]}"
  [[ $status -eq 2 ]] || fail "$args: exit status $status"
  [[ $(wc -l < "$work/err") -eq 1 ]] || fail "$args: not one line: $(cat "$work/err")"
  grep -qF -- "$said" "$work/err" || fail "$args: \"$(cat "$work/err")\" does not say \"$said\""
done <<'CASES'
scna x.img|unknown command "scna"; did you mean scan?
--hlep|unknown option --hlep; did you mean --help?
help|unknown command "help"; the commands are scan
--lang de recovr --all x.img|did you mean recover?
--quiet --offset 512 tpyes x.img|did you mean types?
CASES
run --lang de --quiet types "$fat16"
[[ $status -eq 0 ]] || fail "global options before a command: status $status: $(cat "$work/err")"

# View options against a predicate over the scan's JSON: "ARGS|predicate on o".
run scan --json "$fat16"
cp "$work/out" "$work/all.json"
while IFS='|' read -r args predicate; do
  eval "words=($args)"
  run scan --json "${words[@]}" "$fat16"
  [[ $status -eq 0 ]] || fail "scan $args: status $status: $(cat "$work/err")"
  python3 - "$work/all.json" "$work/out" "$predicate" <<'PY' || fail "scan $args"
import json, sys
every, got, predicate = json.load(open(sys.argv[1])), json.load(open(sys.argv[2])), sys.argv[3]
want = sorted(o["index"] for o in every if eval(predicate))
have = sorted(o["index"] for o in got)
if not want or want != have:
    sys.exit(f"{predicate}: listed {have}, expected {want}")
PY
done <<'CASES'
--at-least 2 --at-most 7|2048 < o["size"] < 7168
--at-least 1.5|o["size"] > 1536
--modified 2020-01-01..|o["modified"] >= "2020-01-01T00:00:00"
--modified ..2019-12-31 --created 2019-03-01..|o["modified"] < "2020-01-01" and o["created"] >= "2019-03-01"
--type txt --folder C:/Docs/Old|o["path"] == "C:\\Docs\\Old\\" and o["name"].upper().endswith(".TXT")
--type dat|o["name"].upper().endswith(".DAT")
--type dat --type doc|o["name"].upper().endswith((".DAT", ".DOC"))
--name '*.txt'|o["name"].upper().endswith(".TXT")
--name '_?ADME*'|o["name"] == "_eadme.txt"
--name 'report ????.doc'|o["name"] == "Report 2007.doc"
CASES
# Names compare in normal form C: a decomposed è finds the composed one.
run scan --json --name $'Cre\xcc\x80me' "$ntfs"
grep -q '"name": "Crème brûlée.txt"' "$work/out" || fail "--name in decomposed form found nothing: $(cat "$work/err")"
run scan --at-least 1,5 "$fat16"
[[ $status -eq 2 ]] || fail "--at-least 1,5 was taken"

# Times: NTFS in UTC marked Z, FAT as stored; --local-times moves NTFS only.
run scan "$ntfs"
grep -q '^0  *note\.txt .* 2021-03-04 05:06Z  2021-03-04 05:06Z *$' "$work/out" || fail "no Z on NTFS times: $(head -3 "$work/out")"
TZ=Asia/Tokyo "$cli" scan --local-times "$ntfs" > "$work/local" 2> /dev/null
grep -q '^0  *note\.txt .* 2021-03-04 14:06  2021-03-04 14:06 *$' "$work/local" || fail "--local-times: $(head -3 "$work/local")"
TZ=Asia/Tokyo "$cli" scan --local-times "$fat16" > "$work/local" 2> /dev/null
"$cli" scan "$fat16" 2> /dev/null | cmp -s - "$work/local" || fail "--local-times changed FAT times"
if grep -q 'Z ' "$work/local"; then fail "FAT times carry a zone"; fi

# Entries: the MFT record with its sequence, a FAT entry's place; --entry
# takes a finding by it.
run scan --long "$ntfs"
grep -q '^0  *note\.txt .* 74-[0-9]* *$' "$work/out" || fail "no MFT record in the Entry column: $(head -3 "$work/out")"
run scan --json "$ntfs"
grep -q '"entry_sequence": ' "$work/out" || fail "no entry_sequence in the JSON"
for entry in 74 C:74 "$(awk '$2 == "note.txt" {print $NF}' <("$cli" scan --long "$ntfs" 2> /dev/null))"; do
  run recover --json --entry "$entry" --out "$work/entry-$entry" "$ntfs"
  [[ $status -eq 0 ]] || fail "--entry $entry: status $status: $(cat "$work/err")"
  [[ -f "$work/entry-$entry/note.txt" && $(grep -c '"outcome"' "$work/out") -eq 1 ]] || fail "--entry $entry: $(cat "$work/out")"
done
fat_entry=$("$cli" scan --long --name "report 2007" "$fat16" 2> /dev/null | awk 'NR == 2 {print $NF}')
run recover --entry "$fat_entry" --out "$work/fat-entry" "$fat16"
[[ -f "$work/fat-entry/Report 2007.doc" ]] || fail "--entry $fat_entry (FAT): $(cat "$work/err")"
run recover --entry 74 --out "$work/twice" "$ntfs" "$ntfs"
[[ $status -eq 2 ]] && grep -q "C:74" "$work/err" || fail "an entry on two drives was not refused: $(cat "$work/err")"
run recover --entry 99999 --out "$work/none" "$ntfs"
[[ $status -eq 2 ]] || fail "an unknown entry was taken"

# The body file: one line per finding, eleven fields, mactime's times.
run scan --bodyfile "$work/body" "$ntfs" "$fat16"
[[ $status -eq 0 ]] || fail "--bodyfile: status $status"
findings=$("$cli" scan --jsonl "$ntfs" "$fat16" 2> /dev/null | wc -l)
[[ $(wc -l < "$work/body") -eq $findings ]] || fail "the body file has $(wc -l < "$work/body") lines for $findings findings"
awk -F'|' 'NF != 11 {exit 1}' "$work/body" || fail "a body line without eleven fields"
grep -qx '0|C:/note.txt (deleted)|74-[0-9]*|r/rrwxrwxrwx|0|0|300|0|1614834367|0|1614834367' "$work/body" ||
  fail "note.txt's body line: $(grep note.txt "$work/body")"
# The deep scan: an unknown carve type is refused before anything is read,
# naming it; the deep rows follow the scan's own, whose numbers stay.
run scan --carve-types zzz9 "$fat16"
[[ $status -eq 2 && $(wc -l < "$work/err") -eq 1 ]] && grep -qF 'no carve type "zzz9"' "$work/err" ||
  fail "an unknown carve type: status $status: $(cat "$work/err")"
for source in "$fat16" "$ntfs"; do
  run scan --json "$source"
  cp "$work/out" "$work/plain.json"
  run scan --json --deep "$source"
  [[ $status -eq 0 ]] || fail "scan --deep $source: status $status: $(cat "$work/err")"
  grep -q '^ Deep scan: .* read, [0-9]* more files found$' "$work/err" || fail "scan --deep $source said: $(cat "$work/err")"
  python3 - "$work/plain.json" "$work/out" <<'PY' || fail "scan --deep $source"
import json, sys
plain, deep = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
assert deep[:len(plain)] == plain, "the scan's own rows changed"
for o in deep[len(plain):]:
    assert o["origin"] in ("old record", "old folder", "carved", "orphan"), o
PY
done
# A source with no volume the engines know: a deep scan carves it whole and
# the picture comes back byte for byte; without carving it is not scanned.
python3 - "$work/raw.img" "$work/picture.png" <<'PY'
import random, struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
random.seed(7)
rows = b"".join(b"\0" + bytes(random.randrange(256) for _ in range(64 * 3)) for _ in range(64))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
open(sys.argv[2], "wb").write(png)
raw = bytearray(1 << 20)
raw[0x30000:0x30000 + len(png)] = png
open(sys.argv[1], "wb").write(raw)
PY
run recover --deep --all --out "$work/carved" "$work/raw.img"
cp "$work/err" "$work/carved.err"
[[ $status -eq 0 ]] && cmp -s "$work/carved/f0000384.png" "$work/picture.png" ||
  fail "carving a source with no volume: status $status: $(ls "$work/carved" 2> /dev/null) $(cat "$work/err")"
grep -q 'no boot sector of a known file system at offset 0' "$work/err" || fail "carving without a volume said: $(cat "$work/err")"
run scan --deep --carve-types none "$work/raw.img"
[[ $status -eq 1 ]] && grep -qF 'Drive Error' "$work/err" && grep -qF 'add --deep' "$work/err" ||
  fail "no volume, no carving: status $status: $(cat "$work/err")"
! grep -qF 'add --deep' "$work/carved.err" || fail "carving was advised while it ran"
echo "command line: all checks passed"
