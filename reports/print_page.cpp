// SPDX-License-Identifier: MIT
// Builders of the waveform print page: the volts/div and time/div labels, the
// level markers beside the page's graph and the two measurement tables.
#include "reports/dou_to_char.h"
#include "reports/para.h"
#include "reports/print.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Every label and position text is built in a caller's 13-byte buffer.
constexpr std::size_t kLabelBytes = 13;

// Appends `suffix`, keeping the text and its terminator within the buffer.
void AppendLabel(char* text, const char* suffix) {
    const std::size_t used = strnlen(text, kLabelBytes - 1);
    const std::size_t room = kLabelBytes - 1 - used;
    const std::size_t add = std::min(std::strlen(suffix), room);
    std::memcpy(text + used, suffix, add);
    text[used + add] = '\0';
}

constexpr int kMarkers[] = {WAVEPRINT_MARKER_CH1, WAVEPRINT_MARKER_CH2, WAVEPRINT_MARKER_MATH};

// Measurement rows shown on the page, in record order.
constexpr int kMeasurementRows = 19;

void FillTable(int table, const float* values, const char (*units)[4]) {
    for (int r = 1; r <= kMeasurementRows; ++r) {
        const std::size_t i = static_cast<std::size_t>(r) - 1;
        SetTableCellVal(printHandle, table, MakePoint(1, r), static_cast<double>(values[i]));
        // A unit fills up to all 4 bytes, with no terminator then.
        const std::string text(units[i], strnlen(units[i], sizeof units[i]));
        SetTableCellVal(printHandle, table, MakePoint(2, r), text.c_str());
    }
}

} // namespace

void volt_div_text(int code, char* text) {
    std::memset(text, 0, kLabelBytes);
    if (code >= 0 && code <= 7) {
        IntToChar(voltvalue[code], text, static_cast<int>(kLabelBytes));
        AppendLabel(text, "mV");
    } else if (code >= 8 && code <= 13) {
        IntToChar(voltvalue[code] / 1000, text, static_cast<int>(kLabelBytes));
        AppendLabel(text, "V");
    }
    AppendLabel(text, "/div");
}

void time_div_text(int code, char* text) {
    std::memset(text, 0, kLabelBytes);
    if (code >= -3 && code <= 24) {
        // Nanoseconds per division; 5 s/div is 5e9 ns, past a 32-bit integer.
        const double ns = basevalue[code + 3];
        double value = ns;
        const char* suffix = "ns";
        if (code >= 22) {
            value = ns / 1e9;
            suffix = "s";
        } else if (code >= 13) {
            value = ns / 1e6;
            suffix = "ms";
        } else if (code >= 4) {
            value = ns / 1e3;
            suffix = "us";
        }
        IntToChar(static_cast<int>(std::lround(value)), text, static_cast<int>(kLabelBytes));
        AppendLabel(text, suffix);
    }
    AppendLabel(text, "/div");
}

double print_cur_offset(double* y, int level) {
    const double fraction = *y - std::trunc(*y);
    if (fraction > 0.5) {
        if (level < 0)
            *y -= 1;
        else if (level > 0)
            *y += 1;
    }
    return *y;
}

void print_cursor_generate(int level1, int level2, int levelMath) {
    const int levels[] = {level1, level2, levelMath};
    int tops[3] = {};
    for (int i = 0; i < 3; ++i) {
        // The geometry is read at every call: the panel may have been reloaded.
        int graphTop = 0;
        int graphHeight = 0;
        int markerHeight = 0;
        GetCtrlAttribute(printHandle, WAVEPRINT_GRAPH, ATTR_TOP, &graphTop);
        GetCtrlAttribute(printHandle, WAVEPRINT_GRAPH, ATTR_HEIGHT, &graphHeight);
        GetCtrlAttribute(printHandle, kMarkers[i], ATTR_HEIGHT, &markerHeight);
        const double level = levels[i];
        double y = graphTop - (markerHeight - 4) / 2.0 + graphHeight * (0.5 - level / 200.0) +
                   18.0 * level / 200.0;
        print_cur_offset(&y, levels[i]);
        // Unclamped; only a level far past any trace could leave int's range.
        tops[i] = static_cast<int>(
            std::clamp(std::trunc(y), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    }
    for (int i = 0; i < 3; ++i)
        SetCtrlAttribute(printHandle, kMarkers[i], ATTR_TOP, tops[i]);
}

void print_para_tables(int which) {
    for (int table : {WAVEPRINT_TABLE_CH1, WAVEPRINT_TABLE_CH2}) {
        for (int r = 1; r <= kMeasurementRows; ++r)
            SetTableCellAttribute(printHandle, table, MakePoint(1, r), ATTR_CELL_TYPE,
                                  VAL_CELL_NUMERIC);
    }
    // The frame around the tables (control 43) starts at 516 and ends 3 pixels
    // right of the last table's edge: 705 + 182 + 3 with two tables, 521 +
    // 182 + 3 with one. The page ends 2 pixels past the frame, so that its
    // right line is drawn whole, clear of the table and of the page's edge.
    struct Layout {
        int ch2Left, panelWidth, frameWidth;
    };
    constexpr Layout kLayouts[] = {{705, 708, 190}, {521, 708, 190}, {705, 892, 374}};
    if (which < 0 || which > 2)
        return;
    const Layout& layout = kLayouts[which];
    SetCtrlAttribute(printHandle, WAVEPRINT_TABLE_CH2, ATTR_LEFT, layout.ch2Left);
    SetPanelAttribute(printHandle, ATTR_WIDTH, layout.panelWidth);
    SetCtrlAttribute(printHandle, WAVEPRINT_TABLE_FRAME, ATTR_WIDTH, layout.frameWidth);
    if (which == 0 || which == 2)
        FillTable(WAVEPRINT_TABLE_CH1, Print_para1, Print_paraunit1);
    if (which == 1 || which == 2)
        FillTable(WAVEPRINT_TABLE_CH2, Print_para2, Print_paraunit2);
}
