#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks the tree a desktop needs:
# both programs under bin/, the menu entry valid, the icon in the hicolor
# theme, the help page, and a manual page that renders without warnings.
set -euo pipefail
build=${1:?usage: check_install.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

fail() { echo "check_install: $*" >&2; exit 1; }
for file in bin/tallowin bin/tallowin-cli; do
  [[ -x $prefix/$file ]] || fail "$file is not installed as a program"
done
for file in share/applications/tallowin.desktop \
            share/icons/hicolor/scalable/apps/tallowin.svg \
            share/icons/hicolor/48x48/apps/tallowin.png \
            share/icons/hicolor/256x256/apps/tallowin.png \
            share/tallowin/tallowin-help.html \
            share/man/man1/tallowin-cli.1 \
            share/man/man1/tallowin.1 \
            share/bash-completion/completions/tallowin-cli; do
  [[ -s $prefix/$file ]] || fail "$file is missing"
done

desktop-file-validate "$prefix/share/applications/tallowin.desktop"
grep -qx 'Icon=tallowin' "$prefix/share/applications/tallowin.desktop" || fail "the menu entry names another icon"

# The PNGs are the sizes their folders name.
for size in 48 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/tallowin.png
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ $width == "$size" && $height == "$size" ]] || fail "$png is ${width}x${height}, not ${size}x${size}"
done

# Both manual pages: plain text source (a stray form feed renders as
# "B--helpR"), no warnings from man.
for page in "$prefix/share/man/man1/tallowin-cli.1" "$prefix/share/man/man1/tallowin.1"; do
  if [[ -n $(LC_ALL=C tr -d '\n\t\040-\176\200-\377' < "$page") ]]; then
    fail "$page holds control characters"
  fi
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null || true)
  [[ -z $warnings ]] || fail "$page renders with warnings: $warnings"
done
version=$("$prefix/bin/tallowin" --version) || fail "tallowin --version failed"
[[ $version == "$("$prefix/bin/tallowin-cli" --version)" ]] || fail "tallowin --version printed \"$version\""
bash -n "$prefix/share/bash-completion/completions/tallowin-cli" || fail "the bash completion does not parse"
page=$prefix/share/man/man1/tallowin-cli.1
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "VIEW OPTIONS" JSON; do
  grep -q "^$heading" <<< "$rendered" || fail "the manual page has no $heading section"
done
# Every subcommand and option of the program is described in the page.
commands=$("$prefix/bin/tallowin-cli" --help | awk 'tolower($0) ~ /^subcommands:/{s=1;next} s && /^  [a-z]/{print $1}')
[[ -n $commands ]] || fail "tallowin-cli --help lists no subcommands"
for command in $commands; do
  grep -q "^  *$command\$" <<< "$rendered" || fail "the manual page does not describe $command"
  for option in $("$prefix/bin/tallowin-cli" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    [[ $option == --help ]] && continue
    grep -q -- "$option" <<< "$rendered" || fail "the manual page does not describe $command $option"
  done
done
echo "check_install: the installed tree is complete"
