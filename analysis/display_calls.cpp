// SPDX-License-Identifier: MIT
#include "analysis/display_calls.h"

#include "platform/log.h"

#define LOG_PREFIX "analysis"

namespace {

// Value-initialised, so every entry is null until analysis_SetDisplay runs, and each call made
// before then is skipped and logged.
AnalysisDisplay g_display{};

// The entries whose skip has been logged since the last installation.
enum Entry { kReplot, kMarkers, kTimeBase, kTimeBaseDelta, kEntries };
// One flag per Entry, indexed by the enum value; kEntries only sizes the array.
bool g_skipLogged[kEntries] = {};

// Whether `installed` is set; logs the first skip of an empty entry.
bool present(bool installed, Entry entry, const char* name) {
    // Only the first skip of each entry is logged; later skips stay silent until
    // analysis_SetDisplay clears the flags.
    if (!installed && !g_skipLogged[entry]) {
        g_skipLogged[entry] = true;
        log_warn("no display %s installed: skipped", name);
    }
    return installed;
}

} // namespace

void analysis_SetDisplay(const AnalysisDisplay& display) {
    g_display = display;
    // Clearing the flags after each installation means a newly installed display that lacks an
    // entry warns again, once.
    for (bool& logged : g_skipLogged) {
        logged = false;
    }
}

const AnalysisDisplay& analysis_Display() { return g_display; }

void analysis_Replot(const double* y, int count, std::size_t capacity, int firstX, int color,
                     int* handle, int* shown) {
    if (present(g_display.replot != nullptr, kReplot, "replot")) {
        g_display.replot(y, count, capacity, firstX, color, handle, shown);
    }
}

void analysis_MoveMarkers(int ch1Level, int ch2Level, int mathLevel) {
    if (present(g_display.markers != nullptr, kMarkers, "markers")) {
        g_display.markers(ch1Level, ch2Level, mathLevel);
    }
}

void analysis_TimeBase(int timediv) {
    if (present(g_display.timeBase != nullptr, kTimeBase, "time-base change")) {
        g_display.timeBase(timediv);
    }
}

int analysis_TimeBaseDelta() {
    if (present(g_display.timeBaseDelta != nullptr, kTimeBaseDelta, "time-base delta")) {
        return g_display.timeBaseDelta();
    }
    // With no timeBaseDelta installed, the caller reads 0, the same as an unchanged time base.
    return 0;
}
