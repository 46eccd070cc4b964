#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs Kelvra's periodic transfer under faults of the simulated instrument
# (kelvra-soak) and prints what it counted.
#   scripts/soak.sh [minutes|<n>s] [plain|asan]
# Default 10 minutes on the plain build (build/); "asan" uses the sanitizer
# build (build-asan/), where any sanitizer report ends the run with an error.
set -euo pipefail
cd "$(dirname "$0")/.."

LENGTH=${1:-10}
KIND=${2:-plain}
case "$LENGTH" in
  *s) SECS=${LENGTH%s} ;;
  *) SECS=$(awk -v m="$LENGTH" 'BEGIN { print m * 60 }') ;;
esac

scripts/deps.sh

if [ "$KIND" = asan ]; then
  DIR=build-asan
  cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVRA_WERROR=ON -DKELVRA_SANITIZE=ON >/dev/null
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
  DIR=build
  cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRA_WERROR=ON >/dev/null
fi
cmake --build "$DIR" -j "$(nproc)" --target kelvra-soak

echo "Soak: $SECS s on $DIR"
QT_QPA_PLATFORM=offscreen "$DIR"/bench/kelvra-soak "$SECS"
