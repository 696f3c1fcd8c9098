#!/usr/bin/env bash
# tallowin-cli clean on a real ext4 volume on a loop device (run as root):
# the refusals (an unmounted image, a file system the erasers do not handle,
# a plain folder, directory entries off NTFS, no terminal), a run by mount
# point and by image with the dialog's lines in the fixed order, and Ctrl-C
# and SIGTERM as Stop.
set -uo pipefail
cli=$1
work=$(mktemp -d /tmp/tallowin-clean-cli-XXXXXX)
mnt=$work/mnt
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  mountpoint -q "$work/tmpfs" && umount "$work/tmpfs"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "must run as root to mount a volume"
mkdir "$mnt"
truncate -s 128M "$work/volume.img"
mkfs.ext4 -q -F "$work/volume.img" || fail "mkfs.ext4 failed"

# refused WHAT ARGS...: exit 2 before anything is asked, one line naming it.
refused() {
  local what=$1
  shift
  "$cli" clean "$@" < /dev/null 2> "$work/err"
  local status=$?
  [[ $status -eq 2 ]] || fail "$what: exit $status, not 2: $(cat "$work/err")"
  [[ $(wc -l < "$work/err") -eq 1 ]] || fail "$what: not one line: $(cat "$work/err")"
}

refused "an unmounted image" --tips --yes "$work/volume.img"
grep -q "^tallowin-cli: $work/volume.img is not mounted; mount it to clean it$" "$work/err" || fail "no not-mounted line: $(cat "$work/err")"
mkdir "$work/plain"
refused "a plain folder" --tips --yes "$work/plain"
grep -q "is a folder, not the root of a mounted volume" "$work/err" || fail "the plain folder's line: $(cat "$work/err")"
mkdir "$work/tmpfs"
mount -t tmpfs -o size=4M tmpfs "$work/tmpfs" || fail "cannot mount a tmpfs"
echo keep > "$work/tmpfs/file"
refused "a tmpfs" --tips --free-space --yes "$work/tmpfs"
grep -q "as tmpfs; the cleaning handles FAT, FAT32, NTFS, exFAT and ext4 volumes" "$work/err" || fail "the tmpfs line: $(cat "$work/err")"
[[ $(ls -A "$work/tmpfs") == file ]] || fail "something was written on the tmpfs"
umount "$work/tmpfs"

mount -o loop "$work/volume.img" "$mnt" || fail "cannot loop-mount the ext4 image"
refused "directory entries on ext4" --entries --tips --yes "$mnt"
grep -q "holds no NTFS volume: directory entries are cleaned on NTFS only" "$work/err" || fail "the entries line: $(cat "$work/err")"
refused "a folder inside the volume" --tips --yes "$mnt/lost+found"
# No terminal and no --yes: nothing is done.
refused "no terminal" --tips "$work/volume.img"
grep -q "no terminal to confirm" "$work/err" || fail "the refusal does not say why: $(cat "$work/err")"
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

# Ctrl-C, and SIGTERM as a shutdown sends it, while the free space fills
# stop the run; nothing is left.
for signal in INT TERM; do
  "$cli" clean --free-space --yes "$mnt" 2> "$work/err" &
  pid=$!
  for _ in $(seq 1 500); do
    (( $(stat -f -c %f "$mnt") < free_before / 2 )) && break
    kill -0 $pid 2> /dev/null || break
    sleep 0.01
  done
  kill -$signal $pid 2> /dev/null
  wait $pid
  status=$?
  if grep -q "^ Process interrupted$" "$work/err"; then
    [[ $status -eq 130 ]] || fail "a run stopped by SIG$signal exited with $status, not 130"
  else
    echo "note: the fill ended before SIG$signal arrived"
    [[ $status -eq 0 ]] || fail "the run exited with $status: $(cat "$work/err")"
  fi
  [[ $(stat -f -c %f "$mnt") == "$free_before" ]] || fail "the free count did not come back after SIG$signal"
  [[ $(ls -A "$mnt" | sort | tr '\n' ' ') == "live.bin lost+found " ]] || fail "files were left behind after SIG$signal"
done
echo "clean command line: all checks passed"
