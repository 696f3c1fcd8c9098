#!/usr/bin/env bash
# Imaging a healthy 1 GiB source with tallowin-cli image against dd bs=1M, in
# the same run, between the same source and the same target folder: best of
# three runs each, taken in turn (the order alternating) so both see the
# same page cache and load, each after a sync.
# tallowin-cli syncs the image to its disk before it reports it whole, so dd
# is timed both as is and with conv=fsync. Exits 1 when imaging takes more
# than 1/0.9 times as long as dd with conv=fsync.
#   bench/imaging_bench.sh path/to/tallowin-cli [SIZE_MIB]
set -euo pipefail
cli=$(realpath "$1")
mib=${2:-1024}
work=$(mktemp -d "${TMPDIR:-/var/tmp}/tallowin-imaging-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c "${mib}M" /dev/urandom > source.img

elapsed() {  # elapsed COMMAND...: wall seconds
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
best() { printf '%s\n' "$@" | sort -g | head -1; }

ours=() dd_plain=() dd_sync=()
run_ours() {
  rm -f out.img out.img.map
  sync
  ours+=("$(elapsed "$cli" --quiet image source.img out.img)")
  cmp -s source.img out.img || { echo "the image differs from its source"; exit 1; }
}
run_dd() {
  rm -f out.img
  sync
  dd_plain+=("$(elapsed dd if=source.img of=out.img bs=1M)")
  rm -f out.img
  sync
  dd_sync+=("$(elapsed dd if=source.img of=out.img bs=1M conv=fsync)")
}
# Each run starts with nothing left to write back; the order alternates.
sync
for round in 1 2 3; do
  if (( round % 2 )); then run_ours; run_dd; else run_dd; run_ours; fi
done
t_ours=$(best "${ours[@]}")
t_plain=$(best "${dd_plain[@]}")
t_sync=$(best "${dd_sync[@]}")
rate() { echo "scale=1; $mib / $1" | bc; }
printf '%-28s %8.3f s  %8s MiB/s\n' "tallowin-cli image" "$t_ours" "$(rate "$t_ours")"
printf '%-28s %8.3f s  %8s MiB/s\n' "dd bs=1M" "$t_plain" "$(rate "$t_plain")"
printf '%-28s %8.3f s  %8s MiB/s\n' "dd bs=1M conv=fsync" "$t_sync" "$(rate "$t_sync")"
ratio=$(echo "scale=3; $t_sync / $t_ours" | bc)
echo "speed as a share of dd bs=1M conv=fsync: $ratio (at least 0.9 wanted)"
(( $(echo "$ratio >= 0.9" | bc) ))
