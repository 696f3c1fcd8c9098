#!/usr/bin/env bash
# Runs CMD with the desktop's disk services on the system bus: the system
# D-Bus, udevd (with its devices triggered, so loop devices show up),
# polkitd and udisksd. Only the ones not running already are started (as
# root), and exactly those are stopped afterwards, whatever CMD does.
#
#   tools/with_udisks.sh CMD [ARGS...]
set -uo pipefail
(($#)) || { echo "usage: $0 CMD [ARGS...]" >&2; exit 2; }
if [[ $(id -u) -ne 0 ]]; then
  echo "with_udisks: the services are started as root; running $1 without them" >&2
  exec "$@"
fi

started=()  # pids of what this script started, stopped in reverse order
stop_started() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2> /dev/null
    for _ in $(seq 50); do kill -0 "${started[i]}" 2> /dev/null || break; sleep 0.1; done
  done
}
trap stop_started EXIT
trap 'exit 130' INT TERM

# Whether NAME has an owner on the system bus (asked without starting it).
owned() {
  busctl --system call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus NameHasOwner s "$1" 2> /dev/null |
    grep -q true
}
bus_name_appears() {
  for _ in $(seq 100); do
    owned "$1" && return 0
    sleep 0.1
  done
  echo "with_udisks: $1 did not appear on the system bus" >&2
  return 1
}

if ! owned org.freedesktop.DBus; then
  mkdir -p /run/dbus
  rm -f /run/dbus/pid
  pid=$(dbus-daemon --system --fork --print-pid) || { echo "with_udisks: dbus-daemon did not start" >&2; exit 1; }
  started+=("$pid")
fi
if ! udevadm control --ping > /dev/null 2>&1; then
  /lib/systemd/systemd-udevd --daemon > /dev/null 2>&1 || { echo "with_udisks: systemd-udevd did not start" >&2; exit 1; }
  # --daemon forks: the daemon is the newest udevd
  pid=$(pgrep -xn systemd-udevd) && started+=("$pid")
  udevadm trigger --action=add > /dev/null 2>&1
  udevadm settle --timeout=30
fi
if ! owned org.freedesktop.PolicyKit1; then
  /usr/lib/polkit-1/polkitd --no-debug > /dev/null 2>&1 &
  started+=("$!")
  bus_name_appears org.freedesktop.PolicyKit1 || exit 1
fi
if ! owned org.freedesktop.UDisks2; then
  /usr/libexec/udisks2/udisksd --no-debug > /dev/null 2>&1 &
  started+=("$!")
  bus_name_appears org.freedesktop.UDisks2 || exit 1
fi

"$@"
