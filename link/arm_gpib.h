// SPDX-License-Identifier: MIT
// GPIB framing: finding and identifying the instrument, one-byte commands and
// typed block reads with their waits, retries and the instrument's refusals;
// and the buttons of the GPIB settings dialog.
#pragma once

extern unsigned char BdNum;   // GPIB board index 0..9
extern unsigned char DevAddr; // the instrument's primary GPIB address
extern int device;            // device descriptor of the last open, -1 before any

// Finds board BdNum, opens the instrument at DevAddr and asks "*IDN?".
// Returns 1 when the answer begins with GPIB_IDN_PREFIX (shown to the user),
// 0 for another answer or none, -1 when the board cannot be found.
int GPIB_open_armService(void);
// Sends "*WR?" and the command message. Returns the byte count of the command
// write (3 when it went out whole).
int write_ARMgpib_onebyte(unsigned char cmd);
// Requests an n-byte block of type `type` into buf (n bytes, owned by the
// caller). Returns n, or -1 after a refusal or a lost connection, which it has
// shown to the user and reflected on the main panel.
int read_ARMgpib_nbytes(unsigned char* buf, int n, char type);

// Settings dialog buttons.
int gpib_ok(int panel, int control, int event, void* callbackData, int eventData1,
            int eventData2);
int gpib_cancle(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);

// Restores BdNum, DevAddr and device and clears the module's buffers (tests).
void arm_gpib_Reset();
