#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, skipping the
# package lists when everything is already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  libcli11-dev nlohmann-json3-dev libblkid-dev libicu-dev
  fdisk
  libgtest-dev libgmock-dev libssl-dev
  clang libclang-rt-14-dev
  qt6-base-dev xvfb xauth fonts-dejavu-core fonts-wqy-microhei
  # The preview: the first page of a PDF, and WebP and TIFF pictures.
  qt6-pdf-dev qt6-image-formats-plugins
  # Hebrew and Arabic captions need fonts with those scripts.
  fonts-noto-core
  # The cleaning tests make and mount real volumes (as root): NTFS through
  # ntfs-3g, FAT32 through fusefat, ext4 through a loop device.
  ntfs-3g dosfstools fusefat fuse3 e2fsprogs mount util-linux psmisc
  # exFAT volumes: made by mkfs.exfat, written through exfat-fuse (the
  # fixtures and the cleaning tests); The Sleuth Kit is the benchmarks' peer.
  exfatprogs exfat-fuse sleuthkit
  # The install test validates the menu entry and renders the manual page.
  desktop-file-utils man-db groff-base
  # Forensic and virtual-machine disk images, read through their libraries;
  # the tools that make the test images of them.
  libewf-dev libvhdi-dev libvmdk-dev libqcow-dev qemu-utils ewf-tools
  # The carver checks the CRCs of PNG chunks and 7z and RAR headers with zlib.
  zlib1g-dev
  # Devices opened through UDisks2 over the system bus (sd-bus); the udisks
  # tests start the bus, udevd, polkitd and udisksd themselves
  # (tools/with_udisks.sh); busctl comes with systemd.
  libsystemd-dev dbus udev systemd polkitd udisks2
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests of locale-dependent output (decimal separators, collation) need a
# German and an English UTF-8 locale; they skip themselves without them.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$' || ! locale -a 2>/dev/null | grep -qi '^en_US\.utf8$'; then
  if [[ $(id -u) -eq 0 ]]; then
    dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q "install ok installed" ||
      { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends locales; }
    sed -i -E 's/^# *(de_DE\.UTF-8 UTF-8)/\1/; s/^# *(en_US\.UTF-8 UTF-8)/\1/' /etc/locale.gen
    locale-gen > /dev/null
  fi
fi
