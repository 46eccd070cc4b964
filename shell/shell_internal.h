// SPDX-License-Identifier: MIT
// Shared between the main menu and the waveform file module.
#pragma once

// Size of a waveform file: buff1 followed by buff2.
inline constexpr int WAVE_FILE_BYTES = 65536;

// Menu item 3: asks for a waveform file and restores the records it names.
void wavefile_Load();
// Menu item 4: asks for a file name and writes buff1 and buff2 to it.
void wavefile_Save();
