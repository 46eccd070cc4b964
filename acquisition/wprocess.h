// SPDX-License-Identifier: MIT
// Frame display, no-channel reset, and the conversion of the raw channel
// records into channel state and display traces.
#pragma once

// Position pinning of the periodic display: the position that the last
// decoded status block gave CH1 and CH2, after pinning and clamping. The
// pinning flags themselves (direction_flag, direction_flag2) live in common.
extern int last_position;
extern int last_position2;

// First sample of the CH1 and CH2 display windows of a real-time decode,
// counted from record byte 23. Written by WaveDataProcess.
extern int START1;
extern int START2;

// Shows one periodic frame: `status` is the 64-byte status block, `ch1` and
// `ch2` the 250 display values of each channel (sample byte - 128). All three
// are read only: the roll-fill trim works on a copy, so a stored or recorded
// frame is shown the same way every time.
void FtransProcess(const unsigned char* status, const double* ch1, const double* ch2);
// Clears the graph and resets the channel controls when no channel is on.
void NoChannelProcess();
// Decodes buff1/buff2 into ch1sts/ch2sts and the traces and draws them.
// `n`: bytes of the records filled, 20 header bytes included, once per channel.
// `mode`: 0 CH1 only, 1 CH2 only, 2 both; any other value decodes no channel.
void WaveDataProcess(int n, signed char mode);

// The full-record transfer that FtransProcess starts when a frame reports a
// scan time base, which periodic frames cannot show. The transfer decodes
// and draws through this file, so it is installed from above (the program
// installs StransferData); while none is installed nothing is fetched (a
// warning says so once after each installation).
using RecordTransfer = void (*)();
void wprocess_SetRecordTransfer(RecordTransfer transfer);

// Puts the module's globals back to their initial values (tests).
void wprocess_ResetGlobals();
