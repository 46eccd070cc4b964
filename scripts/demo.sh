#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, builds Kelvra and the simulated instrument, and
# starts Kelvra against it: USB through the simulator build of Brimlink, LAN
# at kelvra-sim's 127.0.0.1:7838, RS-232 through kelvra-sim's pseudo-terminal
# (as COM1), GPIB through the simulated GPIB library.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kelvra brimlink_sim kelvra_sim_gpib kelvra-sim

SIM_DIR="$PWD/build/sim"
SIM_OUT="$SIM_DIR/kelvra-sim.out"
PTY_LINK="$SIM_DIR/ttySIM0"

# 5000 samples give each channel of an RS-232 record enough points to fill
# the screen at the demo's time base.
"$SIM_DIR/kelvra-sim" --pty-link "$PTY_LINK" --serial-samples 5000 >"$SIM_OUT" 2>&1 </dev/null &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true' EXIT

# kelvra-sim prints its addresses once it serves; give it a few seconds.
for _ in $(seq 50); do
  grep -q '^RS-232 link:' "$SIM_OUT" 2>/dev/null && break
  if ! kill -0 "$SIM_PID" 2>/dev/null; then
    cat "$SIM_OUT" >&2
    echo "kelvra-sim did not start (is UDP port 7838 on 127.0.0.1 in use?)" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^RS-232 link:' "$SIM_OUT"; then
  cat "$SIM_OUT" >&2
  echo "kelvra-sim did not report its ports" >&2
  exit 1
fi

export LD_LIBRARY_PATH="$SIM_DIR/brimlink${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export KELVRA_GPIB_LIBRARY="$SIM_DIR/libkelvra-sim-gpib.so"
export KELVRA_COM1="$PTY_LINK"
export KELVRA_SIM_DEMO=1

echo "Simulated instrument ready. To see moving traces, press Device, then Waveform (USB is selected; LAN: enter 127.0.0.1; RS-232: COM1; GPIB: board 0, address 0)."
build/shell/kelvra "$@" </dev/null
