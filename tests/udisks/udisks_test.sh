#!/usr/bin/env bash
# A user without rights to the disks reads a loop-backed FAT image through
# UDisks2 and polkit. Run as root with the services on the system bus
# (tools/with_udisks.sh); each case makes its own loop device, test user and
# polkit rule, and removes them whatever happens.
#
#   udisks_test.sh CASE CLI SOURCE_DIR [WINDOW_TEST]
# CASE: same-as-root   with the rule, the user's scan and info are root's, to the byte
#       refused        without it, the open is refused and the log says polkit's answer
#       read-only      with the rule, a wipe of a read-only device writes nothing
#       writable       with the rule, a wipe of a writable device goes through OpenForRestore
#       window         the window's drive list names the loop device from UDisks2
set -euo pipefail
case_name=$1 cli=$2 source_dir=$3 window_test=${4:-}
skip() { echo "SKIPPED: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root"
busctl --system status org.freedesktop.UDisks2 > /dev/null 2>&1 || skip "UDisks2 is not on the system bus (run under tools/with_udisks.sh)"

user=tallowin-udisks-$$
rule=/etc/polkit-1/rules.d/49-tallowin-test-$$.rules
work=$(mktemp -d)
loop=
cleanup() {
  [[ -n $loop ]] && losetup -d "$loop" 2> /dev/null
  rm -f "$rule"
  id "$user" > /dev/null 2>&1 && userdel "$user" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

useradd --no-create-home --shell /usr/sbin/nologin "$user"
chmod 755 "$work"
# The user runs a copy of the program from a folder it may enter.
cp "$cli" "$work/tallowin-cli"
image=$work/fat12.img
cp "$source_dir/tests/fixtures/fat/fat12.img" "$image"
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups --reset-env -- "$@"; }

allow() {
  cat > "$rule" << RULE
polkit.addRule(function(action, subject) {
    if ((action.id == "org.freedesktop.udisks2.open-device" ||
         action.id == "org.freedesktop.udisks2.open-device-system") && subject.user == "$user")
        return polkit.Result.YES;
});
RULE
  # polkitd reads a new rule file when it sees it change: wait until the
  # user's own request for the device is allowed.
  local object
  object=$(busctl --system call org.freedesktop.UDisks2 /org/freedesktop/UDisks2/Manager \
    org.freedesktop.UDisks2.Manager ResolveDevice 'a{sv}a{sv}' 1 path s "$loop" 0 | sed 's/.*"\(.*\)"/\1/')
  for _ in $(seq 100); do
    as_user busctl --system call org.freedesktop.UDisks2 "$object" org.freedesktop.UDisks2.Block \
      OpenForBackup 'a{sv}' 0 > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "polkitd did not take the rule"
}

attach() {  # attach [-r]: a loop device of the image, seen by UDisks2
  loop=$(losetup --find --show "$@" "$image")
  udevadm settle --timeout=30
  for _ in $(seq 100); do
    busctl --system call org.freedesktop.UDisks2 /org/freedesktop/UDisks2/Manager org.freedesktop.UDisks2.Manager \
      ResolveDevice 'a{sv}a{sv}' 1 path s "$loop" 0 2> /dev/null | grep -q block_devices && return 0
    sleep 0.1
  done
  fail "UDisks2 does not know $loop"
}
# The user may not open the device itself: UDisks2 is the only way in.
check_no_direct_access() { ! as_user test -r "$loop" || fail "$user may read $loop directly"; }

hash_before=$(sha256sum < "$image")
case $case_name in
same-as-root)
  attach -r
  check_no_direct_access
  allow
  "$cli" scan --json "$loop" > "$work/root.json"
  as_user "$work/tallowin-cli" scan --json "$loop" > "$work/user.json" 2> "$work/user.log" ||
    { cat "$work/user.log"; fail "the user's scan failed"; }
  grep -q '"fs_name": "FAT"' "$work/root.json" || fail "root's scan found no FAT findings"
  cmp "$work/root.json" "$work/user.json" || { diff "$work/root.json" "$work/user.json" | head; fail "the scans differ"; }
  grep -q "UDisks2 opened $loop for reading" "$work/user.log" || { cat "$work/user.log"; fail "the log does not say how $loop was opened"; }
  # info reads the partition table and the boot sector the same way
  "$cli" info "$loop" > "$work/root-info.txt"
  as_user "$work/tallowin-cli" info "$loop" > "$work/user-info.txt" || fail "the user's info failed"
  grep -q 'File system: *FAT12' "$work/root-info.txt" || fail "root's info names no FAT12 volume"
  cmp "$work/root-info.txt" "$work/user-info.txt" || { diff "$work/root-info.txt" "$work/user-info.txt"; fail "info differs"; }
  ;;
refused)
  attach -r
  check_no_direct_access
  if as_user "$work/tallowin-cli" scan --json "$loop" > "$work/user.json" 2> "$work/user.log"; then
    fail "the scan succeeded without the rule"
  fi
  cat "$work/user.log"
  grep -q "Permission denied; UDisks2 did not open it: .*NotAuthorized" "$work/user.log" || fail "the refusal does not give polkit's answer"
  [[ $(grep -c "NotAuthorized" "$work/user.log") -eq 1 ]] || fail "polkit's answer is not said once"
  ;;
read-only)
  attach -r
  allow
  if as_user "$work/tallowin-cli" wipe --yes --all "$loop" > "$work/wipe.out" 2> "$work/wipe.log"; then
    cat "$work/wipe.log"; fail "the wipe of a read-only device succeeded"
  fi
  cat "$work/wipe.log"
  grep -q "UDisks2 was not asked to open $loop for writing: the device is read-only" "$work/wipe.log" ||
    fail "the log does not say why nothing was written"
  [[ $(sha256sum < "$image") == "$hash_before" ]] || fail "the image changed"
  ;;
writable)
  attach
  allow
  as_user "$work/tallowin-cli" wipe --yes --all --name "Long name file.txt" "$loop" > "$work/wipe.out" 2> "$work/wipe.log" ||
    { cat "$work/wipe.log"; fail "the wipe failed"; }
  grep -q "UDisks2 opened $loop for writing" "$work/wipe.log" || { cat "$work/wipe.log"; fail "no read-write descriptor from UDisks2"; }
  losetup -d "$loop"; loop=
  [[ $(sha256sum < "$image") != "$hash_before" ]] || fail "the wipe wrote nothing"
  ;;
window)
  attach -r
  mkdir -m 700 "$work/runtime"
  TALLOWIN_UDISKS_LOOP=$loop QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime "$window_test"
  ;;
*) fail "no case $case_name" ;;
esac
echo "passed: $case_name"
