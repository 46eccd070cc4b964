// SPDX-License-Identifier: MIT
// Waveform and screen-image previews and prints (panels 11 and 12).
#pragma once

// Preview mode: 0..5 chosen on the waveform preview's menu, 6 the screen
// bitmap, 100 = choose from the shown traces. Written by the menu and the preview.
extern int Preview_Mode;

// Draws the waveform page on panel 12 (printHandle).
void PrintWave();
// Draws the screen-image page on panel 11 (printHandle).
void PrintFace();

// Screen-image preview close button.
int CloseFace(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
// Waveform preview close button.
int ClosePrint(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
// Waveform preview menu bar (item 15 closes the panel).
void printermenu(int menuBar, int menuItem, void* callbackData, int panel);
