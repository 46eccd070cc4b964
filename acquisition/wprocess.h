// SPDX-License-Identifier: MIT
// Frame display, no-channel reset, and the conversion of the raw channel
// records into channel state and display traces.
#pragma once

// Shows one periodic frame: `status` is the 64-byte status block (read only),
// `ch1` and `ch2` the 250 display values of each channel (sample byte - 128).
void FtransProcess(const unsigned char* status, double* ch1, double* ch2);
// Clears the graph and resets the channel controls when no channel is on.
void NoChannelProcess();
// Decodes buff1/buff2 into ch1sts/ch2sts and the traces and draws them.
// `n`: bytes of the records filled, 20 header bytes included, once per channel.
// `mode`: 0 CH1 only, 1 CH2 only, 2 both; any other value decodes no channel.
void WaveDataProcess(int n, signed char mode);
