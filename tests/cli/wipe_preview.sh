#!/usr/bin/env bash
# Before its question the wipe lists the files it will wipe (number, name and
# path; 20 at most, then "and N more"); only the question's own word goes on.
# script gives the command line the terminal the question needs.
set -uo pipefail
cli=$1
fixtures=$2
work=$(mktemp -d /tmp/tallowin-wipe-preview-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v script > /dev/null || fail "script (util-linux) is needed to give the command line a terminal"

cp "$fixtures/fat/fat16.img" "$work/a.img"
cp "$fixtures/fat/fat32.img" "$work/b.img"
sums() { sha256sum "$work/a.img" "$work/b.img"; }
before=$(sums)
count=$("$cli" scan --jsonl "$work/a.img" "$work/b.img" 2> /dev/null | wc -l)
(( count > 20 )) || fail "too few findings to show the cut: $count"

# Answered "y": the list, the question, nothing wiped.
echo y | script -qec "$cli wipe --all $work/a.img $work/b.img" "$work/log" > /dev/null
tr -d '\r' < "$work/log" > "$work/lines"
grep -qx "Files to wipe ($count):" "$work/lines" || fail "no heading: $(cat "$work/lines")"
[[ $(grep -cE '^  #[0-9]+  .+  in [C-D]:\\' "$work/lines") -eq 20 ]] || fail "not 20 files listed: $(cat "$work/lines")"
grep -qx "  and $((count - 20)) more" "$work/lines" || fail "no \"and N more\" line: $(cat "$work/lines")"
"$cli" scan --jsonl "$work/a.img" "$work/b.img" 2> /dev/null | head -1 > "$work/first"
first_name=$(sed -E 's/.*"name":"([^"]*)".*/\1/' "$work/first")
grep -qE "^  #0  $first_name  in C:" "$work/lines" || fail "the first file is not \"#0  $first_name\": $(cat "$work/lines")"
list_end=$(grep -n "more$" "$work/lines" | cut -d: -f1)
question=$(grep -n "Are you sure? Press YES to proceed with wipe. \[YES/no\]" "$work/lines" | cut -d: -f1)
[[ -n $question && $question -gt $list_end ]] || fail "the question does not follow the list: $(cat "$work/lines")"
grep -q "Not confirmed" "$work/lines" || fail "\"y\" was taken for the answer"
[[ $(sums) == "$before" ]] || fail "a wipe that was not confirmed changed an image"

# Answered with the word the question names: the chosen file is wiped.
echo YES | script -qec "$cli wipe --index 0 $work/a.img" "$work/log" > /dev/null
grep -q "^  #0  $first_name  in C:" "$work/log" || fail "the single file is not listed: $(cat "$work/log")"
grep -q "Wiped 1 whole" "$work/log" || fail "YES did not wipe: $(cat "$work/log")"
after=$("$cli" scan --jsonl "$work/a.img" "$work/b.img" 2> /dev/null | wc -l)
[[ $after -eq $((count - 1)) ]] || fail "$after findings after the wipe, expected $((count - 1))"
echo "wipe preview: all checks passed"
