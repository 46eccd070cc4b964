// SPDX-License-Identifier: MIT
// Waveform and screen-image previews and prints (panels 11 and 12): the page
// drawing, its scale labels, level markers and measurement tables, and the
// commands around it.
#pragma once

// What a print page shows.
enum PreviewMode {
    PREVIEW_CH1 = 0,
    PREVIEW_CH2,
    PREVIEW_CH1_CH2,
    PREVIEW_CH1_MATH,
    PREVIEW_CH2_MATH,
    PREVIEW_ALL,
    PREVIEW_SCREEN, // the screen bitmap, on panel 11
};
// Preview_Mode value: the mode is chosen from the traces shown on the main graph.
inline constexpr int PREVIEW_CHOOSE = 100;

// Preview mode: 0..5 chosen on the waveform preview's menu, 100 = choose from
// the shown traces. Written by the main menu and the preview's menu.
extern int Preview_Mode;

// Draws page `mode` (PreviewMode) into the panel in printHandle: modes 0..5
// on panel 12, mode 6 on panel 11. Other modes do nothing.
void PrintViewDisplay(int mode);

// Replaces the first 13 bytes of `text` with the volts/div label of `code`
// ("500mV/div", "1V/div"); a code without a label gives "/div".
void volt_div_text(int code, char* text);
// Replaces the first 13 bytes of `text` with the time/div label of `code`
// ("5ns/div" .. "5s/div"); a code without a label gives "/div".
void time_div_text(int code, char* text);
// Places the page's CH1, CH2 and math level markers beside its graph, for
// levels in display points (0 centre, +100 top).
void print_cursor_generate(int level1, int level2, int levelMath);
// Moves a marker position whose fraction is above one half a pixel in the
// direction of its level's sign; returns the position.
double print_cur_offset(double* y, int level);
// Fills and lays out the page's measurement tables: 0 CH1, 1 CH2, 2 both.
void print_para_tables(int which);

// Draws the waveform page in Preview_Mode, or in the mode the shown traces
// call for while it is PREVIEW_CHOOSE.
void PrintWave();
// Draws the screen-image page.
void PrintFace();

// Screen-image preview close button.
int CloseFace(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
// Waveform preview close button.
int ClosePrint(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
// Waveform preview menu bar: items 7, 8, 11..14 choose modes 0..5, 15 closes.
void printermenu(int menuBar, int menuItem, void* callbackData, int panel);
