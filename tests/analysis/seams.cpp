// SPDX-License-Identifier: MIT
// Recording hooks behind seams.h.
#include "seams.h"

#include "analysis/display_calls.h"

namespace {

// Holds the display's own hooks, copied by seams_reset before the recorders replace them.
AnalysisDisplay g_display{}; // what the recording hooks pass the calls on to

void recordMarkers(int ch1, int ch2, int math) {
    seams().cursor.push_back({ch1, ch2, math});
    g_display.markers(ch1, ch2, math);
}

void recordTimeBase(int code) {
    seams().base_shift.push_back(code);
    // A test's replacement runs instead of the display's time base.
    if (seams().base_shift_replacement) {
        seams().base_shift_replacement(code);
        return;
    }
    g_display.timeBase(code);
}

} // namespace

SeamLog& seams() {
    static SeamLog log;
    return log;
}

void seams_reset() {
    seams() = SeamLog{};
    AnalysisDisplay installed = analysis_Display();
    // Only hooks other than the recorders are copied, so a second reset keeps the display's
    // functions instead of making recordMarkers call itself.
    if (installed.markers != recordMarkers) {
        g_display = installed;
    }
    installed.markers = recordMarkers;
    installed.timeBase = recordTimeBase;
    analysis_SetDisplay(installed);
}
