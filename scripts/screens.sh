#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pictures of every window: each of the 18 panels in every state the layout
# check looks at (recording, replay, the one-channel layouts, ...), filled as
# the check fills it (the widest content its controls can receive, a picture
# in every picture area, traces on every graph), and the printed waveform page
# of each of that page's states, as PNG files in build/screens/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target panels_layout_tests

OUT="$PWD/build/screens"
rm -rf "$OUT"
mkdir -p "$OUT"
KELVRA_SCREENS_DIR="$OUT" QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 \
  build/tests/panels/panels_layout_tests --gtest_brief=1 >/dev/null
for pdf in "$OUT"/*.pdf; do
  pdftoppm -png -r 110 -singlefile "$pdf" "${pdf%.pdf}"
  rm "$pdf"
done
ls "$OUT"
echo "$(find "$OUT" -name '*.png' | wc -l) pictures in $OUT"
