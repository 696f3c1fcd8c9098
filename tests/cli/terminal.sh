#!/usr/bin/env bash
# A deleted file's name holding ESC reaches a terminal written out ("\x1b")
# in the table and the log; a pipe or a file gets the name as it is, and
# JSON escapes it either way.
set -uo pipefail
cli=$1
fixtures=$2
work=$(mktemp -d /tmp/tallowin-terminal-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v script > /dev/null || fail "script (util-linux) is needed to give the command line a terminal"

# "Report 2007.doc" of the FAT12 fixture becomes "Re<ESC>ort 2007.doc": the
# third character of its long name.
image=$work/control.img
cp "$fixtures/fat/fat12.img" "$image"
offset=$(LC_ALL=C grep -obUaP 'R\x00e\x00p\x00o\x00r\x00' "$image" | head -1 | cut -d: -f1)
[[ -n $offset ]] || fail "the long name of Report 2007.doc is not in the fixture"
printf '\x1b' | dd of="$image" bs=1 seek=$((offset + 4)) conv=notrunc status=none
raw=$'Re\x1bort 2007.doc'
shown='Re\x1bort 2007.doc'

"$cli" scan "$image" > "$work/piped" 2> /dev/null || fail "scan failed"
grep -qF "$raw" "$work/piped" || fail "a piped table does not carry the name as it is"
"$cli" scan --json "$image" > "$work/json" 2> /dev/null || fail "scan --json failed"
grep -qF 'Re\u001bort 2007.doc' "$work/json" || fail "JSON does not escape the name"

# A terminal wide enough for every name: a narrow one cuts them (scan_table.sh).
script -qec "stty cols 200; $cli scan $image 2> /dev/null" "$work/table" > /dev/null || fail "scan on a terminal failed"
grep -qF "$shown" "$work/table" || fail "the table on a terminal does not show the name escaped: $(cat -v "$work/table")"
if grep -q $'\x1b' "$work/table"; then fail "the table on a terminal holds a raw ESC: $(cat -v "$work/table")"; fi

script -qec "$cli recover --out $work/out --name ort $image > /dev/null" "$work/log" > /dev/null || fail "recover failed"
grep -qF "Undeleted successfully: $work/out/$shown" "$work/log" || fail "the log does not show the name escaped: $(cat -v "$work/log")"
if grep -qF "$raw" "$work/log"; then fail "the log on a terminal holds the raw name"; fi
[[ -f "$work/out/$raw" ]] || fail "the recovered file does not carry its name as it is"
echo "terminal: all checks passed"
