// SPDX-License-Identifier: MIT
// Trace selection (CH1, CH2 and MATH buttons) and the vertical and horizontal
// moves of the shown traces.
//
// The active trace is CH1 when ch1_act is set, else CH2 when ch2_act is set,
// else the math slot when M_disp is set; otherwise there is none. The shared
// controls (position, scale pair, time/div) act on it and carry its colour.
#include "display/chshift.h"

#include "analysis/umath.h"
#include "common/common.h"
#include "display/bunshift.h"
#include "display/cursor.h"
#include "display/trace.h"
#include "panels/panels.h"
#include "platform/ui.h"

#include <algorithm>

namespace {

// Points the empty math slot draws as a flat line while nothing was computed.
constexpr int kEmptyMathPoints = 250;
constexpr int kEmptyMathFirstX = -125;

// Value of control 16 for the math slot and for no active trace.
constexpr int kActiveMath = 2;
constexpr int kActiveNone = 3;
// Volts/div code the shared pair shows with no active trace.
constexpr int kIdleVoltdiv = 7;

// One channel's state and its own controls on the main panel.
struct Channel {
    _paraitem* rec;
    double* wave;
    int* act;
    int* shown;
    int* plot;
    int onlyChnum;  // chnum of a last transfer that held this channel only
    int activeCode; // control 16 while this channel is active
    int colour;
    int marker;
    int invert, invertLed;
    int filter, filterLed, filterMode;
    int bwlimit, coupling;
};

const Channel kCh1{&ch1sts,
                   wave1,
                   &ch1_act,
                   &G1_disp,
                   &CH1PlotHandle,
                   0,
                   0,
                   COLOR_CH1,
                   MAIN_MARKER_CH1,
                   MAIN_INVERT_CH1,
                   MAIN_INVERT_CH1_LED,
                   MAIN_FILTER_CH1,
                   MAIN_FILTER_CH1_LED,
                   MAIN_FILTER_MODE_CH1,
                   MAIN_BWLIMIT_CH1,
                   MAIN_COUPLING_CH1};
const Channel kCh2{&ch2sts,
                   wave2,
                   &ch2_act,
                   &G2_disp,
                   &CH2PlotHandle,
                   1,
                   1,
                   COLOR_CH2,
                   MAIN_MARKER_CH2,
                   MAIN_INVERT_CH2,
                   MAIN_INVERT_CH2_LED,
                   MAIN_FILTER_CH2,
                   MAIN_FILTER_CH2_LED,
                   MAIN_FILTER_MODE_CH2,
                   MAIN_BWLIMIT_CH2,
                   MAIN_COUPLING_CH2};

void dim(int ctrl, int dimmed) {
    SetCtrlAttribute(panelHandle, ctrl, ATTR_DIMMED, dimmed);
}
void show(int ctrl, int visible) {
    SetCtrlAttribute(panelHandle, ctrl, ATTR_VISIBLE, visible);
}
void set(int ctrl, int value) {
    SetCtrlVal(panelHandle, ctrl, value);
}

// The six controls that carry the active trace's colour.
void colour_shared(int colour) {
    for (int ctrl : {MAIN_VERT_POSITION, MAIN_HORIZ_POSITION, MAIN_VOLTDIV_KNOB, MAIN_VOLTDIV_LIST,
                     MAIN_TIMEDIV_KNOB, MAIN_TIMEDIV_LIST}) {
        SetCtrlAttribute(panelHandle, ctrl, ATTR_TEXT_COLOR, colour);
    }
}

// Scale pairs: volts/div 10/20, A×B 9/13, A÷B 8/12. Shows one, hides the others.
enum class Pair { Volts, Product, Quotient };

void show_pair(Pair pair) {
    show(MAIN_VOLTDIV_KNOB, pair == Pair::Volts);
    show(MAIN_VOLTDIV_LIST, pair == Pair::Volts);
    show(MAIN_PRODSCALE_KNOB, pair == Pair::Product);
    show(MAIN_PRODSCALE_LIST, pair == Pair::Product);
    show(MAIN_QUOTSCALE_KNOB, pair == Pair::Quotient);
    show(MAIN_QUOTSCALE_LIST, pair == Pair::Quotient);
}

// The pair of a math operation: A+B and A-B use volts/div, A×B its own pair,
// A÷B and any other code the quotient pair.
Pair pair_of(int opemode) {
    if (opemode == 0 || opemode == 1) {
        return Pair::Volts;
    }
    return opemode == 2 ? Pair::Product : Pair::Quotient;
}

void load_pair(Pair pair, int code) {
    switch (pair) {
    case Pair::Volts:
        set(MAIN_VOLTDIV_KNOB, code);
        set(MAIN_VOLTDIV_LIST, code);
        break;
    case Pair::Product:
        set(MAIN_PRODSCALE_KNOB, code);
        set(MAIN_PRODSCALE_LIST, code);
        break;
    case Pair::Quotient:
        set(MAIN_QUOTSCALE_KNOB, code);
        set(MAIN_QUOTSCALE_LIST, code);
        break;
    }
}

// A channel's volts/div code on the shared pair: the list shows the code, the
// knob the step inside the probe's window (code less the probe's offset), as
// the acquisition and the volts/div callback count it.
void load_channel_voltdiv(const _paraitem& rec) {
    set(MAIN_VOLTDIV_KNOB, rec.voltdiv - probe_offset(rec.probe));
    set(MAIN_VOLTDIV_LIST, rec.voltdiv);
}

// Makes a channel's indicators operable as far as its record allows: the
// filter-mode indicator while a filter is applied, the acquisition-mode,
// interpolation, bandwidth, coupling and filter controls while it holds
// samples (else the acquisition-mode and interpolation controls are dimmed).
void open_channel_indicators(const Channel& ch) {
    if (ch.rec->filtS != 0) {
        dim(ch.filterMode, 0);
    }
    if (ch.rec->lenth != 0) {
        for (int ctrl : {MAIN_ACQ_MODE, MAIN_INTERPOLATION, ch.bwlimit, ch.coupling, ch.filter}) {
            dim(ctrl, 0);
        }
    } else {
        dim(MAIN_ACQ_MODE, 1);
        dim(MAIN_INTERPOLATION, 1);
    }
}

// The values every selection of a channel loads from its record.
void load_channel_values(const Channel& ch) {
    const _paraitem& r = *ch.rec;
    set(MAIN_VERT_POSITION, r.position);
    load_channel_voltdiv(r);
    set(ch.bwlimit, r.bandlimit_s);
    set(ch.invert, r.convert_s);
    set(ch.invertLed, r.convert_s);
    set(ch.filter, r.filtS);
    set(ch.filterLed, r.filtS);
    set(ch.filterMode, r.filtM);
    set(MAIN_ACTIVE_CHANNEL, ch.activeCode);
}

void no_active_trace_controls() {
    colour_shared(COLOR_NONE);
    set(MAIN_VERT_POSITION, 0);
    set(MAIN_VOLTDIV_KNOB, kIdleVoltdiv);
    set(MAIN_VOLTDIV_LIST, kIdleVoltdiv);
    set(MAIN_ACTIVE_CHANNEL, kActiveNone);
}

// Level of the math marker: the spectrum's while the slot holds the
// spectrum, the math result's otherwise.
int math_level() {
    return fft_flag != 0 ? fftsts.position : mchsts.position;
}

int wave_points(int totalDot) {
    return std::clamp(totalDot, 0, static_cast<int>(WAVE_POINTS));
}
int mwave_points() {
    return std::clamp(mchsts.total_dot, 0, static_cast<int>(MWAVE_POINTS));
}

void replot_channel(const Channel& ch) {
    ReplotTrace(ch.wave, ch.rec->total_dot, WAVE_POINTS, ch.rec->start_addr, ch.colour, ch.plot,
                ch.shown);
}

// ---------------------------------------------------------------------------
// CH1 and CH2 buttons.

void select_channel(const Channel& self, const Channel& other) {
    const _paraitem& r = *self.rec;
    dim(self.invert, 0);
    open_channel_indicators(self);
    if (r.chnum == self.onlyChnum) {
        dim(other.bwlimit, 1);
        dim(other.coupling, 1);
    }
    for (int ctrl : {other.filter, other.invert, other.filterMode, MAIN_INVERT_MATH}) {
        dim(ctrl, 1);
    }
    show(self.marker, 1);
    *self.act = 1;
    *other.act = 0;
    load_channel_values(self);
    set(MAIN_HORIZ_POSITION, r.horizon_p);
    set(MAIN_HORIZ_READOUT, r.horizon_p);
    set(MAIN_TIMEDIV_KNOB, r.timediv);
    set(MAIN_TIMEDIV_LIST, r.timediv);
    show_pair(Pair::Volts);
    colour_shared(self.colour);
    replot_channel(self);
}

// The other channel, already on the graph, takes the selection. Only the CH2
// button's hand-over to CH1 shows the new channel's marker; the CH1 button
// leaves CH2's marker as it is.
void hand_to_other_channel(const Channel& other) {
    *other.act = 1;
    if (other.marker == MAIN_MARKER_CH1) {
        show(other.marker, 1);
    }
    open_channel_indicators(other);
    dim(MAIN_INVERT_MATH, 1);
    dim(other.invert, 0);
    load_channel_values(other);
    set(other.coupling, other.rec->dc_ac_s);
    show_pair(Pair::Volts);
    colour_shared(other.colour);
}

// The math slot, already on the graph, takes the selection.
void hand_to_math_trace() {
    show(MAIN_MARKER_MATH, 1);
    dim(MAIN_ACQ_MODE, 1);
    dim(MAIN_INTERPOLATION, 1);
    set(MAIN_ACTIVE_CHANNEL, kActiveMath);
    if (fft_flag != 0) {
        load_pair(Pair::Volts, fftsts.voltdiv);
        set(MAIN_VERT_POSITION, fftsts.position);
        show_pair(Pair::Volts);
    } else {
        dim(MAIN_INVERT_MATH, 0);
        set(MAIN_VERT_POSITION, mchsts.position);
        set(MAIN_INVERT_MATH, mchsts.convert_s);
        set(MAIN_INVERT_MATH_LED, mchsts.convert_s);
        const Pair pair = pair_of(mchsts.opemode);
        show_pair(pair);
        load_pair(pair, mchsts.voltdiv);
    }
    colour_shared(COLOR_MATH);
}

void switch_channel_off(const Channel& self, const Channel& other) {
    *self.act = 0;
    if (*self.shown != 0) {
        DeleteGraphPlot(panelHandle, MAIN_GRAPH, *self.plot, VAL_IMMEDIATE_DRAW);
    }
    *self.shown = 0;
    show(self.marker, 0);
    for (int ctrl : {self.filter, self.invert, self.filterMode, self.bwlimit, self.coupling}) {
        dim(ctrl, 1);
    }
    if (self.rec->chnum == self.onlyChnum && *other.shown == 0) {
        dim(other.filter, 1);
        dim(other.invert, 1);
    }
    if (*other.shown != 0) {
        hand_to_other_channel(other);
    } else if (M_disp != 0) {
        hand_to_math_trace();
    } else {
        dim(MAIN_INVERT_MATH, 1);
        dim(MAIN_ACQ_MODE, 1);
        dim(MAIN_INTERPOLATION, 1);
        no_active_trace_controls();
        show_pair(Pair::Volts);
    }
}

void channel_button(const Channel& self, const Channel& other) {
    dim(MAIN_ACTIVE_CHANNEL, 0);
    if (*self.act == 0) {
        select_channel(self, other);
    } else {
        switch_channel_off(self, other);
    }
}

// ---------------------------------------------------------------------------
// MATH button.

// The math slot's plot drawn again: the old plot goes while the slot is
// shown, and the slot is shown afterwards.
void replot_math_slot(const double* y, int count, std::size_t capacity, int firstX) {
    ReplotTrace(y, count, capacity, firstX, COLOR_MATH, &MPlotHandle, &M_disp);
}

void recompute_math_result() {
    math_operation(mchsts.opemode, mchsts.signalA, mchsts.signalB);
    set(MAIN_VERT_POSITION, mchsts.position);
    if (mchsts.convert_s != 0) {
        Convert_shift(mchsts.convert_s);
    }
    const Pair pair = pair_of(mchsts.opemode);
    show_pair(pair);
    load_pair(pair, mchsts.voltdiv);
    dim(MAIN_INVERT_MATH, 0);
    show(MAIN_FFT_FDIV, 0);
    set(MAIN_INVERT_MATH, mchsts.convert_s);
    set(MAIN_INVERT_MATH_LED, mchsts.convert_s);
    replot_math_slot(mwave, mwave_points(), MWAVE_POINTS, mchsts.start_addr);
    set(MAIN_VERT_POSITION, mchsts.position);
}

void replot_stored_spectrum() {
    replot_math_slot(Fresult, static_cast<int>(FRESULT_POINTS), FRESULT_POINTS, fftsts.start_addr);
    cursor_generate(ch1sts.position, ch2sts.position, fftsts.position);
    set(MAIN_VERT_POSITION, fftsts.position);
    load_pair(Pair::Volts, fftsts.voltdiv);
    dim(MAIN_INVERT_MATH, 1);
    show(MAIN_FFT_FDIV, 1);
}

// Shows the math slot as stored. The scale code goes to the volts/div pair
// whatever the operation; which pair is visible does not change.
void replot_stored_math() {
    load_pair(Pair::Volts, mchsts.voltdiv);
    replot_math_slot(mwave, mwave_points(), MWAVE_POINTS, mchsts.start_addr);
    cursor_generate(ch1sts.position, ch2sts.position, math_level());
    set(MAIN_VERT_POSITION, mchsts.position);
}

void activate_math_slot() {
    for (int ctrl : {MAIN_FILTER_CH1, MAIN_FILTER_MODE_CH1, MAIN_INVERT_CH1, MAIN_FILTER_CH2,
                     MAIN_FILTER_MODE_CH2, MAIN_INVERT_CH2, MAIN_ACQ_MODE, MAIN_INTERPOLATION}) {
        dim(ctrl, 1);
    }
    show(MAIN_MARKER_MATH, 1);
    // Cleared before the recomputation: its invert step acts on the trace
    // that is active when it runs.
    ch1_act = 0;
    ch2_act = 0;
    if (receive_flag != 0 && math_flag != 0) {
        recompute_math_result();
    } else if (receive_flag != 0 && fft_flag != 0) {
        replot_stored_spectrum();
    } else {
        replot_stored_math();
    }
    set(MAIN_ACTIVE_CHANNEL, kActiveMath);
    colour_shared(COLOR_MATH);
}

// A channel, already on the graph, takes the selection from the math slot.
void hand_from_math_to(const Channel& ch) {
    const _paraitem& r = *ch.rec;
    dim(ch.invert, 0);
    show(ch.marker, 1);
    open_channel_indicators(ch);
    *ch.act = 1;
    load_channel_values(ch);
    set(ch.coupling, r.dc_ac_s);
    colour_shared(ch.colour);
}

void switch_math_slot_off() {
    DeleteGraphPlot(panelHandle, MAIN_GRAPH, MPlotHandle, VAL_IMMEDIATE_DRAW);
    M_disp = 0;
    show(MAIN_MARKER_MATH, 0);
    show_pair(Pair::Volts);
    dim(MAIN_INVERT_MATH, 1);
    show(MAIN_FFT_FDIV, 0);
    if (G1_disp != 0) {
        hand_from_math_to(kCh1);
    } else if (G2_disp != 0) {
        hand_from_math_to(kCh2);
    } else {
        dim(MAIN_ACQ_MODE, 1);
        dim(MAIN_INTERPOLATION, 1);
        no_active_trace_controls();
    }
}

// ---------------------------------------------------------------------------
// Moves.

// Moves a trace's points so that its zero line sits at p.
void move_points(double* y, int n, int& position, int p) {
    const int d = p - position;
    for (int i = 0; i < n; ++i) {
        y[i] += d;
    }
    position = p;
}

} // namespace

void Channel1_disp() {
    channel_button(kCh1, kCh2);
}

void Channel2_disp() {
    channel_button(kCh2, kCh1);
}

void Mathchannel_disp() {
    dim(MAIN_ACTIVE_CHANNEL, 0);
    if (M_disp != 0 && ch1_act == 0 && ch2_act == 0) {
        switch_math_slot_off();
    } else {
        activate_math_slot();
    }
}

void Vertical_move() {
    // Stands in for the math slot while it is shown but holds nothing yet.
    double tempmathwave[kEmptyMathPoints] = {};
    int p = 0;
    GetCtrlVal(panelHandle, MAIN_VERT_POSITION, &p);

    if (ch1_act != 0 || ch2_act != 0) {
        const Channel& ch = ch1_act != 0 ? kCh1 : kCh2;
        move_points(ch.wave, wave_points(ch.rec->total_dot), ch.rec->position, p);
        cursor_generate(ch1sts.position, ch2sts.position, math_level());
        replot_channel(ch);
    } else if (M_disp == 0) {
        return;
    } else if (fft_flag != 0) {
        move_points(Fresult, static_cast<int>(FRESULT_POINTS), fftsts.position, p);
        cursor_generate(ch1sts.position, ch2sts.position, math_level());
        ReplotTrace(Fresult, static_cast<int>(FRESULT_POINTS), FRESULT_POINTS, fftsts.start_addr,
                    COLOR_MATH, &MPlotHandle, nullptr);
    } else if (math_flag != 0) {
        move_points(mwave, mwave_points(), mchsts.position, p);
        cursor_generate(ch1sts.position, ch2sts.position, math_level());
        ReplotTrace(mwave, mwave_points(), MWAVE_POINTS, mchsts.start_addr, COLOR_MATH,
                    &MPlotHandle, nullptr);
    } else {
        // Nothing computed yet: a flat line at the requested level; the math
        // record keeps its position.
        std::fill_n(tempmathwave, kEmptyMathPoints, static_cast<double>(p - mchsts.position));
        cursor_generate(ch1sts.position, ch2sts.position, p);
        ReplotTrace(tempmathwave, kEmptyMathPoints, kEmptyMathPoints, kEmptyMathFirstX, COLOR_MATH,
                    &MPlotHandle, nullptr);
    }
}

void Horizontal_move() {
    int h = 0;
    GetCtrlVal(panelHandle, MAIN_HORIZ_POSITION, &h);
    set(MAIN_HORIZ_READOUT, h);

    if (G1_disp != 0 || G2_disp != 0 || M_disp != 0) {
        ch1sts.start_addr += h - ch1sts.horizon_p;
        ch2sts.start_addr += h - ch2sts.horizon_p;
        mchsts.start_addr += h - mchsts.horizon_p;
        ch1sts.horizon_p = h;
        ch2sts.horizon_p = h;
        mchsts.horizon_p = h;
    }
    if (G1_disp != 0) {
        replot_channel(kCh1);
    }
    if (G2_disp != 0) {
        replot_channel(kCh2);
    }
    if (M_disp != 0) {
        if (math_flag != 0) {
            ReplotTrace(mwave, mwave_points(), MWAVE_POINTS, mchsts.start_addr, COLOR_MATH,
                        &MPlotHandle, nullptr);
        } else if (fft_flag != 0) {
            fftsts.start_addr = fftsts.signal == 0 ? ch1sts.start_addr : ch2sts.start_addr;
            ReplotTrace(Fresult, static_cast<int>(FRESULT_POINTS), FRESULT_POINTS,
                        fftsts.start_addr, COLOR_MATH, &MPlotHandle, nullptr);
        }
    }
}
