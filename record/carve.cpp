// SPDX-License-Identifier: MIT
// Recording and replay. Placeholder bodies for now: each call returns at once
// and changes nothing.
#include "record/carve.h"

unsigned char* replay_data = nullptr;

void StartCarve() {}

void StopCarve() {}

void WaveCarve() {}

void StartDynamicReplay() {}

void StartStaticReplay() {}

void WaveReplay(unsigned char* /*data*/) {}

void record_ResetGlobals() { replay_data = nullptr; }
