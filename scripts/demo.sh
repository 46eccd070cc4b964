#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, builds Kelvra and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
exec build/shell/kelvra "$@"
