#!/usr/bin/env bash
# tallowin-cli clean on a real ext4 volume on a loop device (run as root):
# the refusal without a terminal, a run by mount point and by image with the
# dialog's lines in the fixed order, an unmounted image, and Ctrl-C as Stop.
set -uo pipefail
cli=$1
work=$(mktemp -d /tmp/tallowin-clean-cli-XXXXXX)
mnt=$work/mnt
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "must run as root to mount a volume"
mkdir "$mnt"
truncate -s 128M "$work/volume.img"
mkfs.ext4 -q -F "$work/volume.img" || fail "mkfs.ext4 failed"

# No terminal and no --yes: nothing is done.
"$cli" clean --tips "$work/volume.img" < /dev/null 2> "$work/err"
[[ $? -eq 2 ]] || fail "a run without a terminal or --yes was not refused"
grep -q "no terminal to confirm" "$work/err" || fail "the refusal does not say why: $(cat "$work/err")"

# Not mounted: every chosen step says so and ends with errors.
"$cli" clean --tips --yes "$work/volume.img" 2> "$work/err"
[[ $? -eq 1 ]] || fail "an unmounted image did not end with errors"
grep -q "^ The drive is not mounted; mount it to clean it: $work/volume.img$" "$work/err" || fail "no not-mounted line: $(cat "$work/err")"

mount -o loop "$work/volume.img" "$mnt" || fail "cannot loop-mount the ext4 image"
head -c 10000 /dev/urandom > "$mnt/live.bin"
sum_before=$(sha256sum < "$mnt/live.bin")
free_before=$(stat -f -c %f "$mnt")

# By mount point, then by image: the dialog's lines, in the fixed order.
for target in "$mnt" "$work/volume.img"; do
  "$cli" clean --free-space --tips --yes "$target" 2> "$work/err"
  [[ $? -eq 0 ]] || fail "clean of $target failed: $(cat "$work/err")"
  tail -n +2 "$work/err" > "$work/lines"
  printf ' Erase cluster tips ...\n Ok\n Erase free space ...\n Ok\n' | diff - "$work/lines" || fail "unexpected log for $target"
  head -1 "$work/err" | grep -q "^ Clean Disk module was loaded at " || fail "no first line"
done
[[ $(sha256sum < "$mnt/live.bin") == "$sum_before" ]] || fail "a live file changed"
[[ $(stat -f -c %f "$mnt") == "$free_before" ]] || fail "the free count did not come back"
[[ $(ls -A "$mnt" | sort | tr '\n' ' ') == "live.bin lost+found " ]] || fail "files were left behind: $(ls -A "$mnt")"

# Ctrl-C while the free space fills stops the run; nothing is left.
"$cli" clean --free-space --yes "$mnt" 2> "$work/err" &
pid=$!
for _ in $(seq 1 500); do
  (( $(stat -f -c %f "$mnt") < free_before / 2 )) && break
  kill -0 $pid 2> /dev/null || break
  sleep 0.01
done
kill -INT $pid 2> /dev/null
wait $pid
status=$?
if grep -q "^ Process interrupted$" "$work/err"; then
  [[ $status -eq 130 ]] || fail "an interrupted run exited with $status, not 130"
else
  echo "note: the fill ended before Ctrl-C arrived"
  [[ $status -eq 0 ]] || fail "the run exited with $status: $(cat "$work/err")"
fi
[[ $(stat -f -c %f "$mnt") == "$free_before" ]] || fail "the free count did not come back after Ctrl-C"
[[ $(ls -A "$mnt" | sort | tr '\n' ' ') == "live.bin lost+found " ]] || fail "files were left behind after Ctrl-C"
echo "clean command line: all checks passed"
