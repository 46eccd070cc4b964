// SPDX-License-Identifier: MIT
// The 51-tap FIR filters of the channel traces and the filter dialog. A
// filter works once on the trace's present values, about its position line,
// and plots the channel again. A cut-off above half the display rate is
// refused and the last time-base change is taken back; a request the design
// cannot follow (equal band edges, a cut-off not above 0) is refused too.
#include "analysis/filt.h"

#include <algorithm>

#include "analysis/display_calls.h"
#include "analysis/dsp.h"
#include "analysis/scales.h"
#include "analysis/umath.h"
#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

// Applies a 51-tap windowed FIR filter to one channel's display trace and drives the filter dialog
// that requests it. Filt_ok copies the dialog's mode and cut-offs into the active channel's record
// and calls Filt_operation. Filt_operation checks the request against half of CH1's display rate
// and then against the design, and either refuses it (setting nyquist_failed) or filters the trace
// about its position line and plots it again. Filt_freq sets the dialog's ranges and values
// whenever a mode is chosen; Freq_top and Freq_bom check typed cut-offs and tie the two band edges
// together. The globals nyquist_failed, mode_kept and undoing carry state between these calls.
int nyquist_failed = 0;
FilterModeKept mode_kept = {};

namespace {

// Coefficient count shared by the design calls, C_array, the convolution and the size of scratch.
constexpr int kTaps = 51;
// A full convolution of n points with 51 taps yields n + 50 values, so output i read at i + 27
// reaches at most index n + 26, inside scratch.
constexpr int kAlign = 27; // output index of input point 0, two points past the centre tap
// Caps total_dot so that the loops stay inside the WAVE_POINTS-sized work buffer.
constexpr int kMaxPoints = static_cast<int>(WAVE_POINTS);
constexpr char kTitle[] = "System Message";
constexpr char kNyquistText[] = "It doesn't satisfy the Nyquist Theorem! ";
constexpr char kLimitText[] = "Beyond the limit!\nSetup once more!";

// Set while the undo of a refused request runs, so that a refusal inside it
// neither shows a second message nor takes back a second change.
bool undoing = false;

// Gathers one channel's globals so one code path serves CH1 and CH2: the record and sample array
// that are filtered, the plot handle and shown flag passed to analysis_Replot, and main-panel
// control IDs for the switch, lamp and mode display.
struct Channel {
    _paraitem* record;
    double* trace;
    int* plot;
    int* shown;
    int color;
    int filterSwitch;
    int lamp;
    int modeDisplay;
};

// Number 0 selects CH1; every other number selects CH2.
Channel channel_of(int number) {
    if (number == 0) {
        return {&ch1sts,   wave1,           &CH1PlotHandle,      &G1_disp,
                COLOR_CH1, MAIN_FILTER_CH1, MAIN_FILTER_CH1_LED, MAIN_FILTER_MODE_CH1};
    }
    return {&ch2sts,   wave2,           &CH2PlotHandle,      &G2_disp,
            COLOR_CH2, MAIN_FILTER_CH2, MAIN_FILTER_CH2_LED, MAIN_FILTER_MODE_CH2};
}

// Sample rate of the display traces; both channels share CH1's time base.
double sample_rate() {
    return analysis::display_rate(ch1sts.timediv);
}

// A cut-off fails when it lies above fs / 2, and a cut-off of exactly fs / 2 passes; for example,
// at fs = 1e6 an upper edge of 500000 passes and 500001 fails. Low pass tests only the upper edge,
// high pass only the lower edge, and band modes test both. An unknown mode passes here and is
// refused by design.
bool breaks_nyquist(int mode, double upper, double lower, double fs) {
    const bool upperFails = 2.0 * upper > fs;
    const bool lowerFails = 2.0 * lower > fs;
    switch (mode) {
    case 0:
        return upperFails;
    case 1:
        return lowerFails;
    case 2:
    case 3:
        return upperFails || lowerFails;
    default:
        return false;
    }
}

// Designs the mode's coefficients; false when the request is outside what
// the design takes.
bool design(int mode, double upper, double lower, double fs, double* coef) {
    // Each case checks its edges before calling the dsp routine, so a cut-off of 0 or below, or a
    // band whose lower edge is not below its upper edge, never reaches it. A request is accepted
    // only when the routine returns 0.
    switch (mode) {
    case 0:
        return upper > 0.0 && dsp::Wind_LPF(fs, upper, kTaps, coef, dsp::kHammingWindow) == 0;
    case 1:
        return lower > 0.0 && dsp::Wind_HPF(fs, lower, kTaps, coef, dsp::kHammingWindow) == 0;
    case 2:
        return lower > 0.0 && lower < upper &&
               dsp::Wind_BPF(fs, lower, upper, kTaps, coef, dsp::kHammingWindow) == 0;
    case 3:
        return lower > 0.0 && lower < upper &&
               dsp::Wind_BSF(fs, lower, upper, kTaps, coef, dsp::kHammingWindow) == 0;
    default:
        return false;
    }
}

// Refusal for a too-high cut-off: it shows the message and steps CH1's time base back by
// analysis_TimeBaseDelta, with undoing set around the call. nyquist_failed is written after the
// undo, so it is 1 whatever any nested filter call wrote during the undo.
void refuse_nyquist() {
    // Inside the undo, a second refusal is only recorded: no second message and no second step
    // back.
    if (undoing) {
        nyquist_failed = 1;
        return;
    }
    MessagePopup(kTitle, kNyquistText);
    undoing = true;
    analysis_TimeBase(ch1sts.timediv - analysis_TimeBaseDelta());
    undoing = false;
    nyquist_failed = 1;
    // Both time/div controls are brought to ch1sts.timediv as it stands after the undo.
    SetCtrlVal(panelHandle, MAIN_TIMEDIV_KNOB, ch1sts.timediv);
    SetCtrlVal(panelHandle, MAIN_TIMEDIV_LIST, ch1sts.timediv);
}

// The sample rate is not the cause here, so nothing is undone; only the message and the failure
// flag.
void refuse_design() {
    if (!undoing) {
        MessagePopup(kTitle, kLimitText);
    }
    nyquist_failed = 1;
}

// Convolves the trace about its position line and realigns it in place.
void filter_trace(const Channel& ch, const double* coef) {
    // Both buffers are static and shared between calls, so two filter_trace calls must not run at
    // the same time.
    static double work[WAVE_POINTS];
    // Sized for the full convolution of WAVE_POINTS inputs with kTaps coefficients.
    static double scratch[WAVE_POINTS + kTaps - 1];
    // A negative point count becomes 0: nothing is filtered, but the channel is still plotted.
    const int n = std::clamp(ch.record->total_dot, 0, kMaxPoints);
    const double p = ch.record->position;
    double* w = ch.trace;
    // Removing the position first makes the filter act on the signal about its line. Without this,
    // a high pass would strip the offset and drop the trace to 0 instead of leaving it on its
    // position line.
    for (int i = 0; i < n; ++i) {
        w[i] -= p;
    }
    std::copy_n(w, n, work);
    // The n > 0 test keeps an empty trace away from Convolve.
    if (n > 0 && dsp::Convolve(coef, kTaps, work, n, scratch) == 0) {
        for (int i = 0; i < n; ++i) {
            // Example: point 0 takes scratch[27], and the position is added back.
            w[i] = scratch[i + kAlign] + p;
        }
    }
    analysis_Replot(w, n, WAVE_POINTS, ch.record->start_addr, ch.color, ch.plot, ch.shown);
}

// The active channel's number (0 CH1, 1 CH2), or -1 with neither active.
int active_channel() {
    if (ch1_act) {
        return 0;
    }
    if (ch2_act) {
        return 1;
    }
    return -1;
}

// A value of 1 greys out a filter-dialog control and 0 enables it.
void dim(int control, int dimmed) {
    SetCtrlAttribute(filtHandle, control, ATTR_DIMMED, dimmed);
}

void set_range(int control, const analysis::CutoffLimits& limits) {
    SetCtrlAttribute(filtHandle, control, ATTR_MAX_VALUE, limits.maximum);
    SetCtrlAttribute(filtHandle, control, ATTR_MIN_VALUE, limits.minimum);
    SetCtrlAttribute(filtHandle, control, ATTR_DFLT_VALUE, limits.fallback);
}

// Both bounds are exclusive, so a value equal to either limit counts as outside.
bool inside(double value, const analysis::CutoffLimits& limits) {
    return limits.minimum < value && value < limits.maximum;
}

double read_double(int panel, int control) {
    double value = 0.0;
    GetCtrlVal(panel, control, &value);
    return value;
}

} // namespace

// The checks run in order: Nyquist first, so that a rate problem takes back the time base; then
// the design. Only a request that passes both clears nyquist_failed. With receive_flag 0 the call
// returns at once and leaves nyquist_failed as it was.
void Filt_operation(int mode, double upper, double lower, int channel) {
    double C_array[kTaps];
    const double fs = sample_rate();
    if (receive_flag == 0) {
        return;
    }
    if (breaks_nyquist(mode, upper, lower, fs)) {
        refuse_nyquist();
        return;
    }
    if (!design(mode, upper, lower, fs, C_array)) {
        refuse_design();
        return;
    }
    nyquist_failed = 0;
    // Any channel number other than 0 filters CH2.
    filter_trace(channel_of(channel == 0 ? 0 : 1), C_array);
}

// Controls are dimmed or enabled for the mode even when receive_flag is 0; ranges and values are
// set only after that test. The limits follow CH1's rate for either channel.
void Filt_freq(int mode, int channel) {
    const analysis::CutoffLimits limits = analysis::cutoff_limits(sample_rate());
    _paraitem& rec = channel == 0 ? ch1sts : ch2sts;
    switch (mode) {
    case 0:
        dim(FILT_UPPER, 0);
        dim(FILT_UPPER_MAX, 0);
        dim(FILT_UPPER_MIN, 0);
        dim(FILT_LOWER, 1);
        dim(FILT_LOWER_MAX, 1);
        dim(FILT_LOWER_MIN, 1);
        if (receive_flag == 0) {
            return;
        }
        SetCtrlVal(filtHandle, FILT_UPPER_MAX, limits.maximum);
        SetCtrlVal(filtHandle, FILT_UPPER_MIN, limits.minimum);
        set_range(FILT_UPPER, limits);
        // A stored upper cut-off is kept only if it is non-zero, Low was the flag last set, and it
        // lies strictly inside the range. Otherwise the fallback goes into both the dialog and the
        // record; for example, fs = 1000 gives maximum 499.5, minimum 5 and fallback 252.25.
        if (rec.fretop != 0.0 && mode_kept.Low && inside(rec.fretop, limits)) {
            SetCtrlVal(filtHandle, FILT_UPPER, rec.fretop);
        } else {
            SetCtrlVal(filtHandle, FILT_UPPER, limits.fallback);
            rec.fretop = limits.fallback;
            // Marks low pass as the mode whose defaults were written, so choosing low pass again
            // keeps the stored value, while any other mode's defaults clear this flag.
            mode_kept = {1, 0, 0, 0};
        }
        break;
    case 1:
        dim(FILT_LOWER, 0);
        dim(FILT_LOWER_MAX, 0);
        dim(FILT_LOWER_MIN, 0);
        dim(FILT_UPPER, 1);
        dim(FILT_UPPER_MAX, 1);
        dim(FILT_UPPER_MIN, 1);
        if (receive_flag == 0) {
            return;
        }
        SetCtrlVal(filtHandle, FILT_LOWER_MAX, limits.maximum);
        SetCtrlVal(filtHandle, FILT_LOWER_MIN, limits.minimum);
        set_range(FILT_LOWER, limits);
        // High-pass counterpart of the low-pass rule, keyed on the Hight flag and the stored lower
        // cut-off.
        if (rec.frebom != 0.0 && mode_kept.Hight && inside(rec.frebom, limits)) {
            SetCtrlVal(filtHandle, FILT_LOWER, rec.frebom);
        } else {
            SetCtrlVal(filtHandle, FILT_LOWER, limits.fallback);
            rec.frebom = limits.fallback;
            mode_kept = {0, 1, 0, 0};
        }
        break;
    case 2:
    case 3: {
        for (int control : {FILT_UPPER, FILT_UPPER_MAX, FILT_UPPER_MIN, FILT_LOWER, FILT_LOWER_MAX,
                            FILT_LOWER_MIN}) {
            dim(control, 0);
        }
        if (receive_flag == 0) {
            return;
        }
        set_range(FILT_UPPER, limits);
        set_range(FILT_LOWER, limits);
        // Freq_top and Freq_bom test against these indicators, so the band starts split at the
        // fallback: the upper edge is accepted only in (fallback, maximum) and the lower edge only
        // in (minimum, fallback).
        SetCtrlVal(filtHandle, FILT_UPPER_MAX, limits.maximum);
        SetCtrlVal(filtHandle, FILT_UPPER_MIN, limits.fallback);
        SetCtrlVal(filtHandle, FILT_LOWER_MAX, limits.fallback);
        SetCtrlVal(filtHandle, FILT_LOWER_MIN, limits.minimum);
        // Band pass is tracked by Band and band stop by Hold.
        const int flag = mode == 2 ? mode_kept.Band : mode_kept.Hold;
        if (rec.fretop != 0.0 && flag && inside(rec.fretop, limits) && inside(rec.frebom, limits)) {
            SetCtrlVal(filtHandle, FILT_UPPER, rec.fretop);
            SetCtrlVal(filtHandle, FILT_LOWER, rec.frebom);
        } else {
            SetCtrlVal(filtHandle, FILT_UPPER, limits.fallback);
            SetCtrlVal(filtHandle, FILT_LOWER, limits.fallback);
            rec.fretop = limits.fallback;
            rec.frebom = limits.fallback;
            mode_kept = mode == 2 ? FilterModeKept{0, 0, 1, 0} : FilterModeKept{0, 0, 0, 1};
        }
        break;
    }
    default:
        break;
    }
}

// Once an upper cut-off is accepted, the lower cut-off becomes the upper control's minimum and
// default. The upper value becomes the LOWER_MAX indicator, so Freq_bom rejects a lower edge at or
// above it.
void Freq_toplimit() {
    const double lower = read_double(filtHandle, FILT_LOWER);
    const double upper = read_double(filtHandle, FILT_UPPER);
    SetCtrlAttribute(filtHandle, FILT_UPPER, ATTR_MIN_VALUE, lower);
    SetCtrlAttribute(filtHandle, FILT_UPPER, ATTR_DFLT_VALUE, lower);
    SetCtrlVal(filtHandle, FILT_LOWER_MAX, upper);
}

// Mirror of Freq_toplimit: the upper cut-off caps the lower control. The lower value becomes
// UPPER_MIN, so Freq_top rejects an upper edge at or below it.
void Freq_bomlimit() {
    const double upper = read_double(filtHandle, FILT_UPPER);
    const double lower = read_double(filtHandle, FILT_LOWER);
    SetCtrlAttribute(filtHandle, FILT_LOWER, ATTR_MAX_VALUE, upper);
    SetCtrlAttribute(filtHandle, FILT_LOWER, ATTR_DFLT_VALUE, upper);
    SetCtrlVal(filtHandle, FILT_UPPER_MIN, lower);
}

// Stores the ring's mode in the active channel's record and sets the dialog up for it; with no
// active channel, nothing changes.
int Filt_mode(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
              int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    const int number = active_channel();
    if (number < 0) {
        return 0;
    }
    _paraitem& rec = *channel_of(number).record;
    GetCtrlVal(filtHandle, FILT_MODE_RING, &rec.filtM);
    Filt_freq(rec.filtM, number);
    return 0;
}

int Freq_top(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
             int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    const double above = read_double(filtHandle, FILT_UPPER_MAX);
    const double below = read_double(filtHandle, FILT_UPPER_MIN);
    const double value = read_double(filtHandle, FILT_UPPER);
    // Strict bounds taken from the indicators that Filt_freq and Freq_bomlimit keep up to date.
    if (below < value && value < above) {
        Freq_toplimit();
        return 0;
    }
    MessagePopup(kTitle, kLimitText);
    // On refusal the control goes back to the stored cut-off; if both channels are active, CH2's
    // value is written last and is the one shown.
    if (ch1_act) {
        SetCtrlVal(filtHandle, FILT_UPPER, ch1sts.fretop);
    }
    if (ch2_act) {
        SetCtrlVal(filtHandle, FILT_UPPER, ch2sts.fretop);
    }
    return 0;
}

int Freq_bom(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
             int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    const double above = read_double(filtHandle, FILT_LOWER_MAX);
    const double below = read_double(filtHandle, FILT_LOWER_MIN);
    const double value = read_double(filtHandle, FILT_LOWER);
    if (below < value && value < above) {
        Freq_bomlimit();
        return 0;
    }
    MessagePopup(kTitle, kLimitText);
    if (ch1_act) {
        SetCtrlVal(filtHandle, FILT_LOWER, ch1sts.frebom);
    }
    if (ch2_act) {
        SetCtrlVal(filtHandle, FILT_LOWER, ch2sts.frebom);
    }
    return 0;
}

// The record takes the dialog's values before filtering, so a refused request is still stored. The
// dialog is discarded on every commit, and the main-panel controls are then set from
// nyquist_failed.
int Filt_ok(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
            int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    const int number = active_channel();
    if (number >= 0) {
        const Channel ch = channel_of(number);
        _paraitem& rec = *ch.record;
        // The lamp goes on before filtering and is turned off again on refusal; Filt_cancle later
        // reads it to learn whether a filter was applied.
        SetCtrlVal(panelHandle, ch.lamp, 1);
        GetCtrlVal(filtHandle, FILT_MODE_RING, &rec.filtM);
        rec.fretop = read_double(filtHandle, FILT_UPPER);
        rec.frebom = read_double(filtHandle, FILT_LOWER);
        Filt_operation(rec.filtM, rec.fretop, rec.frebom, number);
    }
    DiscardPanel(filtHandle);
    if (number < 0) {
        return 0;
    }
    // Taken again because the earlier ch exists only inside the if block.
    const Channel ch = channel_of(number);
    if (nyquist_failed == 1) {
        // A refused filter is off everywhere, so that nothing re-applies it.
        SetCtrlVal(panelHandle, ch.filterSwitch, 0);
        SetCtrlVal(panelHandle, ch.lamp, 0);
        ch.record->filtS = 0;
    } else {
        // On success the mode display is enabled and shows the applied mode.
        SetCtrlAttribute(panelHandle, ch.modeDisplay, ATTR_DIMMED, 0);
        SetCtrlVal(panelHandle, ch.modeDisplay, ch.record->filtM);
    }
    return 0;
}

// The lamp records whether a filter is applied (Filt_ok sets it and clears it on refusal), so
// filtS copies it and the switch goes off only when the lamp is off.
int Filt_cancle(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(filtHandle);
    // A filter that was not applied leaves its switch off.
    const int number = active_channel();
    if (number >= 0) {
        const Channel ch = channel_of(number);
        int applied = 0;
        GetCtrlVal(panelHandle, ch.lamp, &applied);
        ch.record->filtS = applied;
        if (applied == 0) {
            SetCtrlVal(panelHandle, ch.filterSwitch, 0);
        }
    }
    return 0;
}

// Also resets the math module's last-operation memory through umath_ResetGlobals.
void analysis_ResetGlobals() {
    nyquist_failed = 0;
    mode_kept = {};
    undoing = false;
    umath_ResetGlobals();
}

void analysis_RegisterCallbacks() {
    RegisterCtrlCallback("Filt_mode", Filt_mode);
    RegisterCtrlCallback("Freq_top", Freq_top);
    RegisterCtrlCallback("Freq_bom", Freq_bom);
    RegisterCtrlCallback("Filt_ok", Filt_ok);
    RegisterCtrlCallback("Filt_cancle", Filt_cancle);
}
