#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a Release tree (build-release) and runs kelvra-bench, which prints
# the table of every case. Arguments go to kelvra-bench, for example:
#   scripts/bench.sh --json run1.json
#   scripts/bench.sh --smoke
#   scripts/bench.sh --filter "tick rate"
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target kelvra-bench kelvra-sim kelvra_sim_gpib

QT_QPA_PLATFORM=offscreen build-release/bench/kelvra-bench "$@"
