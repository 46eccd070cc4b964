// SPDX-License-Identifier: MIT
// The instrument's screen image: fetch, conversion to a bitmap, display.
#pragma once

// 1 once the screen bitmap file has been written; written by the conversion,
// read by the menu's screen-image items.
extern unsigned char FaceFileExist_flag;

// Name of the screen bitmap file. It lives in the program's scratch folder
// (ScratchFilePath), never in the working directory; the print preview shows
// the same file.
inline constexpr char SCREEN_BITMAP_FILE[] = "Kelvra.bmp";

// One screen-image fetch on the selected link, shown on the remote panel.
void transferInterface();

// Puts the module's globals back to their initial values (tests).
void remote_ResetGlobals();
