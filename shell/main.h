// SPDX-License-Identifier: MIT
// The application shell: the quit button, the about panel, the refresh timer
// and its interval dialog, the main menu and the math dialog's buttons.
#pragma once

// Refresh interval in seconds (never below 0.03); the interval dialog's entry
// writes it, Fresh_ok hands it to the timer.
extern float timereset;

// Main panel.
int QUIT(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Timerfresh(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
void wavemenu(int menuBar, int menuItem, void* callbackData, int panel);

// About panel.
int CloseAbout(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);

// Refresh-interval panel.
int Fresh_TimeSet(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int Fresh_ok(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2);
int Fresh_cancle(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);

// Math and spectrum panel.
int Ope_ok(int panel, int control, int event, void* callbackData, int eventData1,
           int eventData2);
int Ope_cancle(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int Fft_ok(int panel, int control, int event, void* callbackData, int eventData1,
           int eventData2);
int Fft_cancle(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);

// Binds the shell's callbacks by name.
void shell_RegisterCallbacks();
// Puts the shell's globals back to their initial values (tests).
void shell_ResetGlobals();
