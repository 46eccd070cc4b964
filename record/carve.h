// SPDX-License-Identifier: MIT
// Recording of periodic frames, record files, and dynamic and static replay.
// The recording and replay flags themselves live in common/common.h.
#pragma once

// Loaded record file image (1,088,004 bytes) of the running replay, or null.
extern unsigned char* replay_data;

void StartCarve();
void StopCarve();
// Appends the stored periodic frame to the record buffer.
void WaveCarve();
void StartDynamicReplay();
void StartStaticReplay();
// Shows the next recorded frame of `data` (a record file image).
void WaveReplay(unsigned char* data);

// Puts the module's globals back to their initial values (tests).
void record_ResetGlobals();
