#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that Kelvra needs to build, test and run.
# Skips apt entirely when everything is already present.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config binutils
  qt6-base-dev qt6-base-private-dev libgl-dev
  libusb-1.0-0-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev clang libclang-rt-14-dev
  fonts-dejavu-core poppler-utils locales
  xvfb libxtst-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
