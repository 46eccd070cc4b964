// SPDX-License-Identifier: MIT
// The 51-tap FIR filters, the filter dialog (panel 4) and its cut-off limits.
#pragma once

// Filters one channel's trace. `mode`: 0 low pass, 1 high pass, 2 band pass,
// 3 band stop; cut-offs in Hz; `channel`: 0 CH1, any other value CH2.
void Filt_operation(int mode, double upper, double lower, int channel);
// Sets the open filter dialog's cut-off controls up for a mode and channel.
void Filt_freq(int mode, int channel);

// Filter dialog buttons.
int Filt_ok(int panel, int control, int event, void* callbackData, int eventData1,
            int eventData2);
int Filt_cancle(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);

// Binds the module's callbacks by name.
void analysis_RegisterCallbacks();
