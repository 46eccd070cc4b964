// SPDX-License-Identifier: MIT
// The application shell: the quit button, the about panel, the refresh timer
// and its interval dialog, the main menu with the waveform file, the main
// panel's channel, position, time-base, volts/div, invert and filter controls,
// and the math and spectrum dialog's buttons.
#pragma once

// Refresh interval in seconds (never below 0.03); the interval dialog's entry
// writes it, Fresh_ok hands it to the timer.
extern float timereset;

// Main panel.
int QUIT(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Timerfresh(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
void wavemenu(int menuBar, int menuItem, void* callbackData, int panel);

// Size of a waveform file: buff1 followed by buff2.
inline constexpr int WAVE_FILE_BYTES = 65536;
// Menu item 3: asks for a waveform file and restores the records it names.
void wavefile_Load();
// Menu item 4: asks for a file name and writes buff1 and buff2 to it.
void wavefile_Save();

// Main panel: trace selection buttons, position controls, time/div pair and
// invert switches. Each hands its work to the trace display control.
int Channel1(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2);
int Channel2(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2);
int MathChannel(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
int Position(int panel, int control, int event, void* callbackData, int eventData1,
             int eventData2);
int Horizontal(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int GetSample(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
int Convert(int panel, int control, int event, void* callbackData, int eventData1,
            int eventData2);

// Main panel: the volts/div pair and the two math-scale pairs, kept inside the
// active channel's probe window.
int GetVolt(int panel, int control, int event, void* callbackData, int eventData1,
            int eventData2);

// Main panel: the CH1 and CH2 filter switches.
int Filt(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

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
