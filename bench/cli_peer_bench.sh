#!/usr/bin/env bash
# The command line end to end next to its peers, in one run on the same
# generated images: `scan --json` and the table against `ntfsundelete -s`
# (NTFS, about 200,000 MFT records) and `fls -r -d` (FAT32, 122,000
# directory entries); peak memory per finding; `recover --all` against
# `tsk_recover` with the output on tmpfs. Each scan is the best of three
# runs by processor time (user + system), which a busy machine disturbs far
# less than the wall time also printed.
#
#   bash bench/cli_peer_bench.sh BUILD_DIR [WORK_DIR] [TMPFS_DIR]
set -uo pipefail
build=${1:?usage: cli_peer_bench.sh BUILD_DIR [WORK_DIR] [TMPFS_DIR]}
work=${2:-/tmp/tallowin-cli-peer-bench}
shm=${3:-/dev/shm/tallowin-cli-peer-bench}
cli=$build/src/cli/tallowin-cli
mkdir -p "$work" "$shm"
trap 'rm -rf "$work" "$shm"' EXIT

for tool in ntfsundelete fls tsk_recover; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed (sleuthkit, ntfs-3g)"; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is needed for peak memory"; exit 1; }

# The seconds and peak KiB of one run, output discarded; best: of three runs.
# Prints "CPU_SECONDS WALL_SECONDS PEAK_KIB".
timed() {
  /usr/bin/time -o "$work/time" -f "%U %S %e %M" "$@" > /dev/null 2> /dev/null
  awk '{printf "%.2f %s %s\n", $1 + $2, $3, $4}' "$work/time"
}
best() {
  local best="" cpu wall kib
  for _ in 1 2 3; do
    read -r cpu wall kib < <(timed "$@")
    if [[ -z $best ]] || awk "BEGIN{exit !($cpu < ${best%% *})}"; then best="$cpu $wall $kib"; fi
  done
  echo "$best"
}
ratio() { awk "BEGIN{printf \"%.3f\", $1 / $2}"; }

echo "== making the images"
"$build/bench/ntfs_scan_bench" --image "$work/ntfs.img" --keep | head -1
"$build/bench/fat_scan_bench" "$work/fat.img" keep > /dev/null

for fs in ntfs fat; do
  image=$work/$fs.img
  if [[ $fs == ntfs ]]; then peer=(ntfsundelete -s "$image"); else peer=(fls -r -d "$image"); fi
  findings=$("$cli" scan --jsonl "$image" 2> /dev/null | wc -l)  # also warms the page cache
  timed "${peer[@]}" > /dev/null
  read -r json_s json_wall json_kib < <(best "$cli" scan --json "$image")
  read -r table_s table_wall table_kib < <(best "$cli" scan "$image")
  read -r peer_s peer_wall peer_kib < <(best "${peer[@]}")
  echo "== $fs: $findings findings (processor seconds, wall seconds in brackets)"
  echo "  tallowin-cli scan --json: ${json_s} s (${json_wall} s), peak ${json_kib} KiB"
  echo "  tallowin-cli scan (table): ${table_s} s (${table_wall} s), peak ${table_kib} KiB;" \
       "table / json $(ratio "$table_s" "$json_s")"
  echo "  ${peer[*]:0:${#peer[@]}-1}: ${peer_s} s (${peer_wall} s), peak ${peer_kib} KiB;" \
       "ours / theirs $(ratio "$json_s" "$peer_s") ($(ratio "$json_wall" "$peer_wall") by wall time)"
  echo "  peak memory per finding: $(ratio "$json_kib" "$findings") KiB"

  rm -rf "$shm/ours" "$shm/theirs"
  read -r ours_s ours_wall _ < <(timed "$cli" recover --all --out "$shm/ours" "$image")
  ours_files=$(find "$shm/ours" -type f | wc -l)
  rm -rf "$shm/ours"
  read -r theirs_s theirs_wall _ < <(timed tsk_recover "$image" "$shm/theirs")
  theirs_files=$(find "$shm/theirs" -type f | wc -l)
  rm -rf "$shm/theirs"
  echo "  recover --all: ${ours_s} s (${ours_wall} s), ${ours_files} files;" \
       "tsk_recover: ${theirs_s} s (${theirs_wall} s), ${theirs_files} files;" \
       "ours / theirs $(ratio "$ours_s" "$theirs_s") ($(ratio "$ours_wall" "$theirs_wall") by wall time)"
done
