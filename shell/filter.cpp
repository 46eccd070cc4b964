// SPDX-License-Identifier: MIT
// The CH1 and CH2 filter switches: switching on opens the filter dialog for
// the active channel; switching off rebuilds its trace from the unfiltered
// copy at the present scale and position and re-plots it.
#include "shell/main.h"

#include <algorithm>

#include "analysis/filt.h"
#include "common/common.h"
#include "display/trace.h"
#include "panels/panels.h"
#include "platform/ui.h"

namespace {

// What the filter switch of one channel works on.
struct FilterChannel {
    int number;       // channel number handed to the filter dialog: 0 CH1, 1 CH2
    int filterSwitch; // main-panel filter switch
    int led;          // filter-applied indicator
    int modeDisplay;  // filter-mode display
    int invertSwitch;
    _paraitem* record;
    int noWave[2]; // chnum values for which the channel holds no waveform
    const char* noWaveText;
    const unsigned char* raw; // raw channel record (header bytes 7 and 8)
    const double* copy;       // unfiltered copy of the trace
    double* trace;
    int* plot;
    int* shown;
    int color;
};

FilterChannel channel(int number) {
    if (number == 0) {
        return {.number = 0,
                .filterSwitch = MAIN_FILTER_CH1,
                .led = MAIN_FILTER_CH1_LED,
                .modeDisplay = MAIN_FILTER_MODE_CH1,
                .invertSwitch = MAIN_INVERT_CH1,
                .record = &ch1sts,
                .noWave = {1, 3},
                .noWaveText = "There is no waveform in CH1.",
                .raw = buff1,
                .copy = swave1,
                .trace = wave1,
                .plot = &CH1PlotHandle,
                .shown = &G1_disp,
                .color = COLOR_CH1};
    }
    return {.number = 1,
            .filterSwitch = MAIN_FILTER_CH2,
            .led = MAIN_FILTER_CH2_LED,
            .modeDisplay = MAIN_FILTER_MODE_CH2,
            .invertSwitch = MAIN_INVERT_CH2,
            .record = &ch2sts,
            .noWave = {0, 3},
            .noWaveText = "There is no waveform in CH2.",
            .raw = buff2,
            .copy = swave2,
            .trace = wave2,
            .plot = &CH2PlotHandle,
            .shown = &G2_disp,
            .color = COLOR_CH2};
}

constexpr int kHeaderVoltDiv = 7;  // acquisition's volts/div code without the probe offset
constexpr int kHeaderPosition = 8; // acquisition's raw vertical position

int scale_code(int code) {
    return std::clamp(code, 0, static_cast<int>(VOLTVALUE_COUNT) - 1);
}

void open_dialog(const FilterChannel& ch) {
    filtHandle = LoadPanel(panelHandle, PANEL_FILE, FiltPanel);
    InstallPopup(filtHandle);
    SetCtrlVal(filtHandle, FILT_MODE_RING, ch.record->filtM);
    Filt_freq(ch.record->filtM, ch.number);
}

// Rebuilds the display trace from the unfiltered copy at the channel's
// present volts/div and position, inverted again when the channel is.
void remove_filter(const FilterChannel& ch) {
    _paraitem& rec = *ch.record;
    const double zero = 128.0 - ch.raw[kHeaderPosition];
    const int acquired = scale_code(ch.raw[kHeaderVoltDiv] + probe_offset(rec.probe));
    const int present = scale_code(rec.voltdiv);
    const int n = std::clamp(rec.total_dot, 0, static_cast<int>(WAVE_POINTS));

    SetCtrlVal(panelHandle, ch.led, 0);
    for (int i = 0; i < n; ++i) {
        ch.trace[i] = (ch.copy[i] - zero) * voltvalue[acquired] / voltvalue[present] + rec.position;
    }
    int inverted = 0;
    GetCtrlVal(panelHandle, ch.invertSwitch, &inverted);
    if (inverted) {
        for (int i = 0; i < n; ++i) {
            ch.trace[i] = rec.position - (ch.trace[i] - rec.position);
        }
    }
    if (*ch.shown) {
        DeleteGraphPlot(panelHandle, MAIN_GRAPH, *ch.plot, VAL_IMMEDIATE_DRAW);
    }
    PlotTrace(ch.trace, n, WAVE_POINTS, rec.start_addr, ch.color, ch.plot);
    *ch.shown = 1;
    SetCtrlAttribute(panelHandle, ch.modeDisplay, ATTR_DIMMED, 1);
}

} // namespace

int Filt(int /*panel*/, int control, int event, void* /*callbackData*/, int /*eventData1*/,
         int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    if (!ch1_act && !ch2_act) {
        SetCtrlVal(panelHandle, MAIN_FILTER_CH1, 0);
        SetCtrlVal(panelHandle, MAIN_FILTER_CH2, 0);
        return 0;
    }
    const FilterChannel ch = channel(ch1_act ? 0 : 1);
    if (control != ch.filterSwitch) {
        // The other channel's switch must not act on the active channel: it
        // goes back to its own channel's state.
        const FilterChannel other = channel(ch.number == 0 ? 1 : 0);
        SetCtrlVal(panelHandle, other.filterSwitch, other.record->filtS);
        return 0;
    }
    int on = 0;
    GetCtrlVal(panelHandle, ch.filterSwitch, &on);
    ch.record->filtS = on;
    if (on == 0) {
        remove_filter(ch);
        return 0;
    }
    if (ch.record->chnum == ch.noWave[0] || ch.record->chnum == ch.noWave[1]) {
        MessagePopup("System Message", ch.noWaveText);
        SetCtrlVal(panelHandle, ch.filterSwitch, 0);
        ch.record->filtS = 0;
        return 0;
    }
    open_dialog(ch);
    return 0;
}
