// SPDX-License-Identifier: MIT
// Plotting a trace on the main graph in the style every trace shares.
#include "display/trace.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

#include <algorithm>

void PlotTrace(const double* y, int count, std::size_t capacity, int firstX, int color,
               int* handle) {
    if (count < 0) {
        return;
    }
    // The point count is capped at the array size, so with count 1200 and capacity 1000, points 0
    // to 999 are plotted at x = firstX to firstX + 999.
    const int n = std::min(count, static_cast<int>(capacity));
    const int plot = PlotWaveform(panelHandle, MAIN_GRAPH, y, n, VAL_DOUBLE, 1.0, 0.0,
                                  static_cast<double>(firstX), 1.0, VAL_THIN_LINE, VAL_NO_POINT,
                                  VAL_SOLID, 1, color);
    if (plot > 0) {
        *handle = plot;
    }
}

void ReplotTrace(const double* y, int count, std::size_t capacity, int firstX, int color,
                 int* handle, int* shown) {
    if (shown == nullptr || *shown != 0) {
        // The old plot is deleted before PlotTrace runs, because PlotTrace overwrites `*handle`
        // whenever it makes a new plot.
        DeleteGraphPlot(panelHandle, MAIN_GRAPH, *handle, VAL_IMMEDIATE_DRAW);
    }
    PlotTrace(y, count, capacity, firstX, color, handle);
    // The flag is set to 1 after any plotting attempt, whether or not a plot was made.
    if (shown != nullptr) {
        *shown = 1;
    }
}
