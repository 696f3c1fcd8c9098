#!/usr/bin/env bash
# The exFAT engine next to The Sleuth Kit, in one run on one generated
# volume of about 120,000 directory entries (exfat_bench_volume): listing
# with `scan --json` against `fls -r -d`, and recovering every deleted file
# with `recover --all` against `tsk_recover`, the output on tmpfs. Each
# listing is the best of three runs by processor time (user + system); the
# wall time is printed beside it. Also counts what each lists and recovers.
#
#   bash bench/exfat_peer_bench.sh BUILD_DIR [WORK_DIR] [TMPFS_DIR]
set -uo pipefail
build=${1:?usage: exfat_peer_bench.sh BUILD_DIR [WORK_DIR] [TMPFS_DIR]}
work=${2:-/tmp/tallowin-exfat-bench}
shm=${3:-/dev/shm/tallowin-exfat-bench}
cli=$build/src/cli/tallowin-cli
mkdir -p "$work" "$shm"
trap 'rm -rf "$work" "$shm"' EXIT

for tool in fls tsk_recover; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed (sleuthkit)"; exit 1; }
done

timed() {
  /usr/bin/time -o "$work/time" -f "%U %S %e %M" "$@" > /dev/null 2> /dev/null
  tail -1 "$work/time" | awk '{printf "%.2f %s %s\n", $1 + $2, $3, $4}'
}
best() {
  local best="" cpu wall kib
  for _ in 1 2 3; do
    read -r cpu wall kib < <(timed "$@")
    if [[ -z $best ]] || awk "BEGIN{exit !($cpu < ${best%% *})}"; then best="$cpu $wall $kib"; fi
  done
  echo "$best"
}
ratio() { awk "BEGIN{b = $2; if (b < 0.01) b = 0.01; printf \"%.3f\", $1 / b}"; }

image=$work/exfat.img
"$build/bench/exfat_bench_volume" "$image" || exit 1
ours_listed=$("$cli" scan --jsonl "$image" 2> /dev/null | wc -l)
theirs_listed=$(fls -r -d "$image" 2> /dev/null | grep -c '^r/r')
read -r ours_s ours_wall ours_kib < <(best "$cli" scan --json "$image")
read -r fls_s fls_wall fls_kib < <(best fls -r -d "$image")
echo "== exFAT, $(stat -c %s "$image") bytes"
echo "  tallowin-cli scan --json: ${ours_s} s (${ours_wall} s), peak ${ours_kib} KiB, ${ours_listed} deleted files"
echo "  fls -r -d: ${fls_s} s (${fls_wall} s), peak ${fls_kib} KiB, ${theirs_listed} deleted files"
echo "  listing, ours / theirs: $(ratio "$ours_s" "$fls_s") by processor time ($(ratio "$ours_wall" "$fls_wall") by wall time)"

rm -rf "$shm/ours" "$shm/theirs"
read -r rec_s rec_wall _ < <(timed "$cli" recover --all --out "$shm/ours" "$image")
ours_files=$(find "$shm/ours" -type f | wc -l)
rm -rf "$shm/ours"
read -r tsk_s tsk_wall _ < <(timed tsk_recover "$image" "$shm/theirs")
theirs_files=$(find "$shm/theirs" -type f | wc -l)
rm -rf "$shm/theirs"
echo "  recover --all: ${rec_s} s (${rec_wall} s), ${ours_files} files;" \
     "tsk_recover: ${tsk_s} s (${tsk_wall} s), ${theirs_files} files"
echo "  recovery, ours / theirs: $(ratio "$rec_s" "$tsk_s") by processor time ($(ratio "$rec_wall" "$tsk_wall") by wall time)"
