// SPDX-License-Identifier: MIT
// Filters and the filter dialog. The filter computation is a placeholder for
// now; the dialog's OK closes the dialog, its Cancel closes it and settles the
// active channel's filter state from the filter-applied indicator.
#include "analysis/filt.h"

#include "analysis/umath.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

void Filt_operation(int /*mode*/, double /*upper*/, double /*lower*/, int /*channel*/) {}

void Filt_freq(int /*mode*/, int /*channel*/) {}

int Filt_ok(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
            int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(filtHandle);
    return 0;
}

int Filt_cancle(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(filtHandle);
    // A filter that was not applied leaves its switch off.
    if (ch1_act || ch2_act) {
        _paraitem& rec = ch1_act ? ch1sts : ch2sts;
        int applied = 0;
        GetCtrlVal(panelHandle, ch1_act ? MAIN_FILTER_CH1_LED : MAIN_FILTER_CH2_LED, &applied);
        rec.filtS = applied;
        if (applied == 0) {
            SetCtrlVal(panelHandle, ch1_act ? MAIN_FILTER_CH1 : MAIN_FILTER_CH2, 0);
        }
    }
    return 0;
}

int nyquist_failed = 0;
FilterModeKept mode_kept = {};

void Freq_toplimit() {}
void Freq_bomlimit() {}

void analysis_ResetGlobals() {
    nyquist_failed = 0;
    mode_kept = {};
    umath_ResetGlobals();
}

void analysis_RegisterCallbacks() {
    RegisterCtrlCallback("Filt_ok", Filt_ok);
    RegisterCtrlCallback("Filt_cancle", Filt_cancle);
}
