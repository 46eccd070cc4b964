// SPDX-License-Identifier: MIT
// Level markers: each marker's reference point, (h - 4) / 2 pixels below its
// top, stands 9 pixels inside the graph's top edge at level +100 and 9 pixels
// inside its bottom edge at level -100, in proportion between and beyond.
#include "display/cursor.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

#include <algorithm>
#include <cmath>

namespace {

// Highest and lowest top a marker may take on the main panel.
constexpr double kTopMin = 35.0;
constexpr double kTopMax = 383.0;

int marker_top(int graphTop, int graphHeight, int markerHeight, int level) {
    const double l = static_cast<double>(level) / 200.0;
    double y = (graphTop - (markerHeight - 4) / 2.0) + graphHeight * (0.5 - l) + 18.0 * l;
    cur_offset(&y, level);
    // Clamped before the conversion, so no level can overflow it.
    return static_cast<int>(std::clamp(y, kTopMin, kTopMax));
}

} // namespace

double cur_offset(double* top, int level) {
    const double fraction = *top - std::trunc(*top);
    if (fraction > 0.5) {
        if (level < 0) {
            *top -= 1.0;
        } else if (level > 0) {
            *top += 1.0;
        }
    }
    return *top;
}

void cursor_generate(int ch1Level, int ch2Level, int mathLevel) {
    int graphTop = 0;
    int graphHeight = 0;
    int heights[3] = {0, 0, 0};
    GetCtrlAttribute(panelHandle, MAIN_GRAPH, ATTR_TOP, &graphTop);
    GetCtrlAttribute(panelHandle, MAIN_GRAPH, ATTR_HEIGHT, &graphHeight);
    GetCtrlAttribute(panelHandle, MAIN_MARKER_CH1, ATTR_HEIGHT, &heights[0]);
    GetCtrlAttribute(panelHandle, MAIN_MARKER_CH2, ATTR_HEIGHT, &heights[1]);
    GetCtrlAttribute(panelHandle, MAIN_MARKER_MATH, ATTR_HEIGHT, &heights[2]);

    const int tops[3] = {marker_top(graphTop, graphHeight, heights[0], ch1Level),
                         marker_top(graphTop, graphHeight, heights[1], ch2Level),
                         marker_top(graphTop, graphHeight, heights[2], mathLevel)};
    SetCtrlAttribute(panelHandle, MAIN_MARKER_CH1, ATTR_TOP, tops[0]);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_CH2, ATTR_TOP, tops[1]);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_MATH, ATTR_TOP, tops[2]);
}
