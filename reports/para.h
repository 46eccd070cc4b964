// SPDX-License-Identifier: MIT
// Measurement block fetch, the parameter panel (panel 9) with its periodic
// transfer, and the limit panel (panel 10).
#pragma once

// Number of measurement slots in a store; the block carries 20 records, the
// first 19 of them named measurements.
constexpr int PARA_SLOTS = 40;

// The latest measurement block of either channel: values and 3-character
// units (the fourth byte stays NUL).
extern float para[PARA_SLOTS];
extern char paraunit[PARA_SLOTS][4];
// The latest block of CH1 and of CH2, kept apart for the previews, the
// printouts and the parameter report.
extern float Print_para1[PARA_SLOTS];
extern float Print_para2[PARA_SLOTS];
extern char Print_paraunit1[PARA_SLOTS][4];
extern char Print_paraunit2[PARA_SLOTS][4];

// 1 while the periodic measurement transfer is on; written by the parameter
// panel's transfer toggle, read by the timer tick.
extern int para_flag;
// Handle of the limit panel (panel 10); -1 until the limit panel is first
// opened; from then on the limit test is armed.
extern int numericHandle;

// Puts the measurement stores and panel state back to their initial values.
void para_ResetGlobals();

// Fetches a measurement block. `which`: 0 the channel chosen on the parameter
// panel, 1 CH1, 2 CH2.
void USBTransPara(signed char which);

// Parameter panel close button: stops the timer and closes the panel.
int ClosePara(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
// Parameter panel menu bar (item 5 closes the panel).
void Paramenu(int menuBar, int menuItem, void* callbackData, int panel);
// Limit panel OK and Cancel (controls 6 and 5).
int ParaDetect(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
