// SPDX-License-Identifier: MIT
// Shared between the main menu, the quit button and the waveform file module.
#pragma once

// Size of a waveform file: buff1 followed by buff2.
inline constexpr int WAVE_FILE_BYTES = 65536;

// Asks whether to exit; on yes offers a recording still held for saving.
// Returns whether the program is to end. The quit button and the menu's exit
// item both ask through it.
bool confirm_exit();
