#!/usr/bin/env bash
# The table and the progress line on a terminal (script gives one): rows fit
# the terminal's width, names cut with "…" there and whole in a pipe; the
# progress is redrawn a few times a second, not once per file, counts the
# files of a recovery, and --quiet leaves only errors.
set -uo pipefail
cli=$1
fixtures=$2
work=$(mktemp -d /tmp/tallowin-scan-table-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v script > /dev/null || fail "script (util-linux) is needed to give the command line a terminal"
fat12=$fixtures/fat/fat12.img
long="A rather long file name spanning three entries.dat"

# Terminal columns each line takes: wide characters two, combining marks none.
widest() {
  python3 -c '
import sys, unicodedata
def width(line):
    return sum(0 if unicodedata.combining(c) or unicodedata.category(c) in ("Mn", "Me", "Cf")
               else 2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
print(max(width(l.rstrip("\r\n")) for l in open(sys.argv[1], encoding="utf-8") if l.strip() and not l.startswith("Script ")))
' "$1"
}

script -qec "stty cols 90; $cli scan $fat12 2> /dev/null" "$work/narrow" > /dev/null || fail "scan on a terminal failed"
[[ $(widest "$work/narrow") -le 90 ]] || fail "a row is wider than the terminal: $(cat "$work/narrow")"
grep -q "A rather[^|]*…  " "$work/narrow" || fail "the long name is not cut with …: $(cat "$work/narrow")"
"$cli" scan "$fat12" > "$work/piped" 2> /dev/null
grep -qF "$long" "$work/piped" || fail "a pipe does not get the whole name"
if grep -qF "…" "$work/piped"; then fail "a pipe got a cut name"; fi
# Aligned by display width: each row's status starts in the same column.
python3 - "$work/piped" <<'PY' || fail "the piped table is not aligned: $(cat "$work/piped")"
import sys, unicodedata
def width(text):
    return sum(0 if unicodedata.category(c) in ("Mn", "Me", "Cf") else 2 if unicodedata.east_asian_width(c) in "WF" else 1
               for c in text)
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
starts = {width(line[:line.index("C:\\")]) for line in lines[1:]}
sys.exit(0 if len(starts) == 1 else 1)
PY

# Twenty drives, a few hundred findings: a scan redraws its progress a
# handful of times, not once per finding; a recovery counts its own files,
# its progress line kept below the log.
drives=()
for _ in $(seq 1 20); do drives+=("$fat12"); done
script -qec "stty cols 120; $cli scan ${drives[*]} > /dev/null" "$work/progress" > /dev/null ||
  fail "scan on a terminal failed: $(tail -5 "$work/progress")"
redraws=$(grep -o $'\r\\[ *[0-9]*%\\]' "$work/progress" | wc -l)
[[ $redraws -ge 1 && $redraws -lt 60 ]] || fail "$redraws redraws of the progress for 20 drives' scan"
script -qec "stty cols 120; $cli recover --all --hide-overwritten --out $work/out ${drives[*]} > /dev/null" "$work/progress" > /dev/null ||
  fail "recover on a terminal failed: $(tail -5 "$work/progress")"
files=$(find "$work/out" -type f | wc -l)
[[ $files -ge 300 ]] || fail "only $files files recovered"
grep -qE $'\\] [0-9]+/'"$files"' files' "$work/progress" || fail "the progress does not count the files: $(cat -v "$work/progress" | head -c 3000)"
# The line after each log line is the progress as last drawn: a few texts only.
shown=$(grep -oE $'\\[ *[0-9]+%\\] [0-9]+/[0-9]+ files' "$work/progress" | sort -u | wc -l)
[[ $shown -lt 60 ]] || fail "the progress was drawn anew $shown times"

# --quiet: nothing but errors on standard error, on a terminal or not.
script -qec "$cli --quiet recover --all --hide-overwritten --out $work/quiet $fat12 > /dev/null" "$work/quiet.log" > /dev/null ||
  fail "recover --quiet failed"
if grep -qvE '^Script (started|done)|^\s*$' "$work/quiet.log"; then fail "--quiet printed: $(cat -v "$work/quiet.log")"; fi
"$cli" --quiet scan "$work/nothing.img" 2> "$work/err" > /dev/null
[[ $? -eq 2 && -s "$work/err" ]] || fail "--quiet hid an error"
echo "scan table: all checks passed"
