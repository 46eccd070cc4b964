// SPDX-License-Identifier: MIT
// Filters and the filter dialog. The filter computation is a placeholder for
// now; the dialog's OK and Cancel close the dialog.
#include "analysis/filt.h"

#include "common/common.h"
#include "platform/ui.h"

void Filt_operation(int /*mode*/, double /*upper*/, double /*lower*/, int /*channel*/) {}

void Filt_freq(int /*mode*/, int /*channel*/) {}

int Filt_ok(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
            int /*eventData1*/, int /*eventData2*/) {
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
    return 0;
}

void analysis_RegisterCallbacks() {
    RegisterCtrlCallback("Filt_ok", Filt_ok);
    RegisterCtrlCallback("Filt_cancle", Filt_cancle);
}
