#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, builds Kelvra twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

JOBS=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRA_WERROR=ON
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300
# The benchmark runs every case once, so that it keeps building and running,
# and its JSON table reads back for a comparison.
QT_QPA_PLATFORM=offscreen build/bench/kelvra-bench --smoke --json build/bench/smoke.json
build/bench/kelvra-bench --compare build/bench/smoke.json build/bench/smoke.json >/dev/null

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVRA_WERROR=ON -DKELVRA_SANITIZE=ON
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 600
# Under the sanitizers: a short soak under faults, and every fuzz target
# over its checked-in corpus.
scripts/soak.sh 20s asan
scripts/fuzz.sh 0

echo "All tests passed (plain and sanitizer builds)."
