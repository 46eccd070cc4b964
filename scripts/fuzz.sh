#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) in build-fuzz and runs each of them.
#   scripts/fuzz.sh [seconds-per-target] [target...]
# With 0 seconds each target only runs its checked-in corpus once (the
# regression run CI does). Otherwise each target fuzzes for that long; new
# inputs go to build-fuzz/corpus/<target>, crashes to build-fuzz/artifacts/.
# Add an input that found a fault to tests/fuzz/corpus/<target>/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-60}
shift || true
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(fuzz_lan_blocks fuzz_frame fuzz_record fuzz_serial_record fuzz_measurements
           fuzz_wave_file fuzz_record_file fuzz_screen fuzz_usb_replies)
fi

scripts/deps.sh

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVRA_FUZZ=ON -DKELVRA_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${TARGETS[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export KELVRA_LOG=error

mkdir -p build-fuzz/artifacts
for t in "${TARGETS[@]}"; do
  seeds=tests/fuzz/corpus/$t
  if [ "$SECONDS_PER_TARGET" = 0 ]; then
    echo "== $t: $(ls "$seeds" | wc -l) corpus inputs"
    build-fuzz/fuzz/"$t" -runs=0 -artifact_prefix=build-fuzz/artifacts/"$t"- "$seeds"
  else
    work=build-fuzz/corpus/$t
    mkdir -p "$work"
    echo "== $t: ${SECONDS_PER_TARGET} s"
    build-fuzz/fuzz/"$t" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
      -timeout=10 -rss_limit_mb=4096 -artifact_prefix=build-fuzz/artifacts/"$t"- "$work" "$seeds"
  fi
done
echo "Fuzzing done: ${TARGETS[*]}"
