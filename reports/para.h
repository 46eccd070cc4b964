// SPDX-License-Identifier: MIT
// Measurement block fetch, the parameter panel (panel 9) with its periodic
// transfer, and the limit panel (panel 10).
#pragma once

// 1 while the periodic measurement transfer is on; written by the parameter
// panel's transfer toggle, read by the timer tick.
extern int para_flag;
// Handle of the limit panel (panel 10); -1 while it is not loaded.
extern int numericHandle;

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
