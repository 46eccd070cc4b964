// SPDX-License-Identifier: MIT
// Shared between the main menu, the quit button and the waveform file module.
#pragma once

// Size of a waveform file: buff1 followed by buff2.
inline constexpr int WAVE_FILE_BYTES = 65536;

// Menu item 3: asks for a waveform file and restores the records it names.
void wavefile_Load();
// Menu item 4: asks for a file name and writes buff1 and buff2 to it.
void wavefile_Save();

// Asks whether to exit; on yes offers a recording still held for saving.
// Returns whether the program is to end. The quit button and the menu's exit
// item both ask through it.
bool confirm_exit();
