#!/usr/bin/env bash
# The command line's exit status: 1 when a drive was not scanned whole or the
# output could not be written, 130 after Ctrl-C, 2 on bad options, 0 for
# --help and --version. Faulty drives are small copies of the fixtures.
set -uo pipefail
cli=$1
fixtures=$2
work=$(mktemp -d /tmp/tallowin-exit-status-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

run() { "$cli" "$@" < /dev/null > "$work/out" 2> "$work/err"; status=$?; }
expect() {  # expect STATUS WHAT: the last run's status
  [[ $status -eq $1 ]] || fail "$2: exit status $status, expected $1: $(head -c 2000 "$work/err")"
}
# Little-endian number of $3 bytes at offset $2 of file $1.
number_at() { od -An -t "u$3" -j "$2" -N "$3" --endian=little "$1" | tr -d ' '; }
poke() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

fat16=$fixtures/fat/fat16.img

# An NTFS volume whose first MFT record is damaged: "Cannot load MFT".
cp "$fixtures/ntfs/ntfs4k.img" "$work/no-mft.img"
cluster=$(( $(number_at "$work/no-mft.img" 11 2) * $(number_at "$work/no-mft.img" 13 1) ))
mft=$(( $(number_at "$work/no-mft.img" 48 8) * cluster ))
poke "$work/no-mft.img" "$mft" 'XXXX'
# Nothing any engine knows: the drive error.
head -c 65536 /dev/zero > "$work/zeros.img"

for case in "no-mft.img:Cannot load MFT" "zeros.img: ERROR: Drive Error"; do
  image=${case%%:*}
  line=${case#*:}
  for command in scan types; do
    run "$command" "$work/$image"
    expect 1 "$command $image"
    grep -qx "$line" "$work/err" || fail "$command $image: no line \"$line\": $(cat "$work/err")"
  done
  # The readable drive beside it is still listed.
  run scan --json "$fat16" "$work/$image"
  expect 1 "scan of $image beside a good image"
  [[ $(grep -c '"letter": "c"' "$work/out") -gt 5 ]] || fail "the good drive's findings are missing beside $image"
  run recover --out "$work/rescued" --all "$fat16" "$work/$image"
  expect 1 "recover beside $image"
done
run scan "$fat16"
expect 0 "scan of a good image"

# Ctrl-C during a scan of many drives: the scan stops, the findings so far
# are listed, the status is 130. Ctrl-C is sent as soon as the first drive's
# scan has begun; a fast machine can still finish all of them before it
# arrives, so a run that ended first is tried again.
drives=()
for _ in $(seq 1 20); do drives+=("$fat16"); done
for attempt in 1 2 3 4 5; do
  "$cli" scan "${drives[@]}" < /dev/null > "$work/out" 2> "$work/err" &
  pid=$!
  for _ in $(seq 1 1000); do
    grep -q "^ Scan " "$work/err" 2> /dev/null && break
    sleep 0.01
  done
  kill -INT $pid 2> /dev/null
  wait $pid
  status=$?
  [[ $status -eq 0 && $(grep -c "^ End scan" "$work/err") -eq 20 ]] || break
done
expect 130 "scan stopped with Ctrl-C"
grep -qx " Process interrupted" "$work/err" || fail "no \" Process interrupted\" line: $(cat "$work/err")"

# Bad options exit 2; --help and --version 0.
for arguments in "scan --no-such-option $fat16" "scan --sort nowhere $fat16" "scan" "" "frobnicate" \
                 "recover --all $fat16" "scan --at-least -1 $fat16" "--lang xx scan $fat16"; do
  # shellcheck disable=SC2086
  run $arguments
  expect 2 "tallowin-cli $arguments"
done
for arguments in --help "scan --help" --version; do
  # shellcheck disable=SC2086
  run $arguments
  expect 0 "tallowin-cli $arguments"
  [[ -s $work/out ]] || fail "tallowin-cli $arguments printed nothing"
done

# Output that cannot be written: a full device and a reader that went away.
for arguments in "scan $fat16" "scan --json $fat16" "tree $fat16" "--version"; do
  # shellcheck disable=SC2086
  "$cli" $arguments > /dev/full 2> "$work/err"
  status=$?
  expect 1 "tallowin-cli $arguments > /dev/full"
  grep -q "cannot write the output: No space left on device" "$work/err" || fail "no message for /dev/full: $(cat "$work/err")"
  # The reader is gone before the command line starts.
  # shellcheck disable=SC2086
  (sleep 0.3; exec "$cli" $arguments 2> "$work/err") | true
  status=${PIPESTATUS[0]}
  expect 1 "tallowin-cli $arguments | true"
  grep -q "cannot write the output: Broken pipe" "$work/err" || fail "no message for a closed pipe: $(cat "$work/err")"
done
echo "exit status: all checks passed"
