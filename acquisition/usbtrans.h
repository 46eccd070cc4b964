// SPDX-License-Identifier: MIT
// Waveform transfers: the periodic frame step and the single transfers of the
// full record or of the screen frame.
#pragma once

#include <cstddef>

// Reads one periodic USB frame fetch may make before it gives up; at least 1.
// Starts at the build setting KELVRA_FRAME_READ_LIMIT.
extern int frame_read_limit;

// One periodic-transfer step: fetch a frame, show it, hand it to the recorder.
void FtransferData();
// Fetches one periodic frame on the selected link into the stored frame
// (FtransStatus, FtransWaveCh1, FtransWaveCh2). A frame that did not arrive
// whole and marked leaves the stored frame as it was.
void FtransFunction();
// Fetches the full record of TotalPacknum + 1 packets into buff1/buff2 and draws it.
void StransferData();
// Fetches the screen frame of an interpolating instrument into buff1/buff2 and draws it.
void InsertData();

// Takes the frame FtransferData has just shown into the running recording
// (carve_ing_flag 1). The recorder installs its function at start-up; while
// none is installed the frame is not recorded (a warning says so once after
// each installation).
using FrameRecorder = void (*)();
void usbtrans_SetFrameRecorder(FrameRecorder recorder);

// Test seam: while set, the full-record transfer asks the hook before it takes
// its record buffer of `bytes` bytes; false is handled as a failed allocation.
// nullptr removes the hook.
using RecordAllocHook = bool (*)(std::size_t bytes);
void usbtrans_SetAllocHook(RecordAllocHook hook);

// Puts the module's globals back to their initial values and removes the
// allocation hook (tests).
void usbtrans_ResetGlobals();
