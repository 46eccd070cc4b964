// SPDX-License-Identifier: MIT
// The 51-tap FIR filters, the filter dialog (panel 4) and its cut-off limits.
#pragma once

// Filters one channel's trace in place and plots it again. `mode`: 0 low
// pass, 1 high pass, 2 band pass, 3 band stop; cut-offs in Hz; `channel`: 0
// CH1, any other value CH2.
void Filt_operation(int mode, double upper, double lower, int channel);
// 1 when the last filter request was refused (Nyquist or design limits);
// written only by Filt_operation.
extern int nyquist_failed;

// Modes for which the dialog last wrote default cut-offs (one flag set).
struct FilterModeKept {
    int Low;
    int Hight;
    int Band;
    int Hold;
};
extern FilterModeKept mode_kept;

// Sets the open filter dialog's cut-off controls up for a mode and channel.
void Filt_freq(int mode, int channel);
// Range ties: an accepted cut-off bounds the other one.
void Freq_toplimit();
void Freq_bomlimit();

// Filter dialog callbacks.
int Filt_mode(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
int Freq_top(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Freq_bom(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Filt_ok(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Filt_cancle(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);

// Binds the module's callbacks by name.
void analysis_RegisterCallbacks();
// Puts the analysis module's globals back to their initial values (tests).
void analysis_ResetGlobals();
