// SPDX-License-Identifier: MIT
// The instrument's screen image: fetch, conversion to a bitmap, display, and
// the remote panel's fetch switches and menu.
#pragma once

// 1 once the screen bitmap file has been written in this run; written by the
// conversion, read by the menu's screen-image items and the print preview.
extern unsigned char FaceFileExist_flag;
// 0 until the first bitmap write after entering remote mode (the file is then
// created or truncated), 1 afterwards (the file is updated in place). The
// remote panel's leave control clears it.
extern unsigned char BitMapCount;
// Palette code of the last accepted screen image (0x55 until then).
extern unsigned char face_palette_code;

// Name of the screen bitmap file. It lives in the program's scratch folder
// (ScratchFilePath), never in the working directory; the print preview shows
// the same file.
inline constexpr char SCREEN_BITMAP_FILE[] = "Kelvra.bmp";

// Converts the 320x240 screen image of 4-bit colour indices in `image` (at
// least 38400 bytes, only read) into the 24-bit bitmap `bmpface` with the
// palette named by face_palette_code, writes it to the screen bitmap file and
// shows it on the remote panel's picture.
void INTERFACE_DISPLAY(const unsigned char* image);

// One screen-image fetch on the link selected in the link ring, shown on the
// remote panel when an image is accepted (or shown again on links that fetch
// nothing). While the stream runs (the continuous switch 80 on) each fetch
// counts toward the lost-instrument rule of the periodic fetches; when that
// ends the transfer, the remote panel is left (leave_remote_panel).
void transferInterface();

// The steps of leaving remote mode that need no instrument: the timer off,
// the remote panel discarded, BitMapCount 0, the screen-transmission switch
// (60) and the remote lamp off.
void leave_remote_panel();

// Remote panel callbacks: single fetch (82), continuous fetch (80), menu bar.
int TranSingle(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int TranSerial(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
void Farmenu(int menuBar, int menuItem, void* callbackData, int panel);

// Puts the module's globals back to their initial values (tests).
void remote_ResetGlobals();
