// SPDX-License-Identifier: MIT
// Waveform transfers: the periodic frame step and the single transfers of the
// full record or of the screen frame.
#pragma once

// One periodic-transfer step: fetch a frame, show it, hand it to the recorder.
void FtransferData();
// Fetches one periodic frame on the selected link into the stored frame
// (FtransStatus, FtransWaveCh1, FtransWaveCh2).
void FtransFunction();
// Fetches the full record of TotalPacknum + 1 packets into buff1/buff2 and draws it.
void StransferData();
// Fetches the screen frame of an interpolating instrument into buff1/buff2 and draws it.
void InsertData();
