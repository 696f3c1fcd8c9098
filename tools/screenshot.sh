#!/usr/bin/env bash
# The README's pictures of the window: tallowin starts under a virtual X
# display on the shipped sample image, scans it, checks two rows, selects a
# third for its preview, and saves the window. It does so in English
# (docs/tallowin-window.png, with the Filter dialog as
# docs/tallowin-filter.png), German (docs/tallowin-window-de.png) and
# Japanese (docs/tallowin-window-ja.png).
#
#   tools/screenshot.sh                 the pictures above
#   tools/screenshot.sh OUT.png [CODE]  one picture, in the language CODE
#                                       (a file name of src/lang/strings)
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -x build/src/app/tallowin ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build build --target tallowin -- -j"$(nproc)"
fi

# shot OUT CODE [EXTRA ARGS...]: the window in one language, in a settings
# folder of its own, so the user's settings stay untouched.
shot() {
  local output=$1 code=$2
  shift 2
  local config
  config=$(mktemp -d)
  mkdir -p "$config/Kestrelwood"
  if [[ $code != en ]]; then
    local base
    base=$(sed -n 's/^ *"base": *\([0-9]*\),.*/\1/p' "src/lang/strings/$code.json")
    [[ -n $base ]] || { echo "no language $code" >&2; rm -rf "$config"; return 1; }
    printf '[General]\nlanguage=%s\n' "$base" > "$config/Kestrelwood/Tallowin.conf"
  fi
  XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb \
    xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" \
    ./build/src/app/tallowin --no-devices --screenshot "$output" "$@" tests/fixtures/fat/fat12.img
  rm -rf "$config"
  echo "Saved $output"
}

if (($#)); then
  shot "$1" "${2:-en}"
else
  shot docs/tallowin-window.png en --filter-screenshot docs/tallowin-filter.png
  echo "Saved docs/tallowin-filter.png"
  shot docs/tallowin-window-de.png de
  shot docs/tallowin-window-ja.png ja
fi
