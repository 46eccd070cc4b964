// SPDX-License-Identifier: MIT
// The remote front panel (panel 3): remote-mode entry by the screen-transmission
// switch, the leave control, and the key codes its controls send.
#pragma once

// One-byte commands of remote mode, the same on every link (two keys have
// other codes on RS-232).
enum InstrumentCommand : unsigned char {
    CMD_REMOTE_ENTER = 0xF0,
    CMD_REMOTE_LEAVE = 0xF1,
    // Keys, named after the remote panel's control ids.
    CMD_KEY_2 = 0x18,
    CMD_KEY_4 = 0x2A,
    CMD_KEY_6 = 0x30,
    CMD_KEY_8 = 0x2F,
    CMD_KEY_10 = 0x2E,
    CMD_KEY_12 = 0x0B,
    CMD_KEY_14 = 0x0A,
    CMD_KEY_16 = 0x09,
    CMD_KEY_18 = 0x07,
    CMD_KEY_20 = 0x05,
    CMD_KEY_22 = 0x04,
    CMD_KEY_24 = 0x03,
    CMD_KEY_26 = 0xF6,
    CMD_KEY_26_SERIAL = 0x02,
    CMD_KEY_28 = 0xF7,
    CMD_KEY_28_SERIAL = 0x01,
    CMD_KEY_30 = 0x17,
    CMD_KEY_32 = 0x29, // stops the screen stream first
    CMD_KEY_34 = 0x28,
    CMD_KEY_36 = 0x23,
    CMD_KEY_44 = 0x22,
    CMD_KEY_46 = 0x1D,
    CMD_KEY_48 = 0x1C,
    CMD_KEY_50 = 0x16,
    CMD_KEY_52 = 0x24,
    CMD_KEY_54 = 0x11,
    CMD_KEY_56 = 0x10,
    CMD_KEY_58 = 0x3C,
    CMD_KEY_59 = 0x3B,
    CMD_KEY_60 = 0x33,
    CMD_KEY_61 = 0x34,
    CMD_KEY_62 = 0x3A,
    CMD_KEY_63 = 0x39,
    CMD_KEY_64 = 0x37,
    CMD_KEY_65 = 0x38,
    CMD_KEY_68 = 0x36,
    CMD_KEY_69 = 0x35,
    CMD_KEY_72 = 0x31,
    CMD_KEY_73 = 0x32,
    CMD_KEY_87 = 0x0C,
};

// Sends the key code of remote-panel control `id` on the link selected in the
// link ring (nothing for an id without a code). Control 32 first stops the
// screen stream.
void farcontrol(int id);

// Main panel's screen-transmission switch (60): enters remote mode and opens
// the remote panel with the first screen image. Returns -1 after a refused
// LAN control right, else 0.
int TrsInter(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Remote panel controls: the leave control (88) leaves remote mode, every
// other control sends its key code.
int Respondfar(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);

// Binds the module's callbacks by name.
void remote_RegisterCallbacks();
