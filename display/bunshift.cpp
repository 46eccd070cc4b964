// SPDX-License-Identifier: MIT
// Volts/div rescale, invert and time-base change of the fetched traces.
#include "display/bunshift.h"

#include "analysis/filt.h"
#include "analysis/umath.h"
#include "common/common.h"
#include "display/trace.h"
#include "panels/panels.h"
#include "platform/ui.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

int base_delta = 0;

namespace {

constexpr char kTitle[] = "System Message";

// Time/div codes and their nanoseconds per division, exactly. The shared
// float table rounds 50 s, so ratios formed from it can truncate one short.
constexpr int kFirstCode = -3;
constexpr int kLastCode = 27;
constexpr double kNsPerDiv[] = {5,   10,  20,  50,  1e2, 2e2, 5e2,  1e3,  2e3, 5e3, 1e4,
                                2e4, 5e4, 1e5, 2e5, 5e5, 1e6, 2e6,  5e6,  1e7, 2e7, 5e7,
                                1e8, 2e8, 5e8, 1e9, 2e9, 5e9, 1e10, 2e10, 5e10};
static_assert(std::size(kNsPerDiv) == kLastCode - kFirstCode + 1);

double ns_per_div(int code) {
    return kNsPerDiv[code - kFirstCode];
}
bool valid_code(int code) {
    return code >= kFirstCode && code <= kLastCode;
}

// Decimation steps of an interpolated record at the fast codes, by the
// record's code and the requested one (-3..0 each); 0 means no step.
constexpr int kInterpolatedStep[4][4] = {
    {1, 2, 4, 10},
    {0, 1, 2, 5},
    {0, 0, 1, 0},
    {0, 0, 0, 0},
};

// Decimation step of a record sampled in equivalent time, by requested code.
int equivalent_time_step(int code) {
    switch (code) {
    case -3:
        return 2;
    case -2:
        return 4;
    case -1:
        return 8;
    case 0:
        return 20;
    default:
        return 0;
    }
}

// Header bytes of a raw channel record.
constexpr int kHeaderChannels = 6;
constexpr int kHeaderVoltdiv = 7;
constexpr int kHeaderOffset = 8;
constexpr int kHeaderTimediv = 12;
constexpr int kFirstSample = 20;
constexpr int kTimedivBias = 5;

// Time-base changes running (a filter's undo nests one inside another).
int g_depth = 0;
// Number of the last change that reached its rebuild; a nested undo takes a
// new one, which tells the interrupted outer change to stop.
unsigned g_chain = 0;

int wave_points(int totalDot) {
    return std::clamp(totalDot, 0, static_cast<int>(WAVE_POINTS));
}
int mwave_points() {
    return std::clamp(mchsts.total_dot, 0, static_cast<int>(MWAVE_POINTS));
}

int voltdiv_index(int code) {
    return std::clamp(code, 0, static_cast<int>(VOLTVALUE_COUNT) - 1);
}

// Mirrors n points about the level p.
void mirror(double* y, int n, int p) {
    for (int i = 0; i < n; ++i) {
        y[i] = (0 - (y[i] - p)) + p;
    }
}

// Rescales n points about p by the ratio old/new.
void rescale(double* y, int n, int p, double ratio) {
    for (int i = 0; i < n; ++i) {
        y[i] = ratio * (y[i] - p) + p;
    }
}

void replot_channel(int channel) {
    if (channel == 0) {
        ReplotTrace(wave1, ch1sts.total_dot, WAVE_POINTS, ch1sts.start_addr, COLOR_CH1,
                    &CH1PlotHandle, &G1_disp);
    } else {
        ReplotTrace(wave2, ch2sts.total_dot, WAVE_POINTS, ch2sts.start_addr, COLOR_CH2,
                    &CH2PlotHandle, &G2_disp);
    }
}

void replot_math_result() {
    ReplotTrace(mwave, mwave_points(), MWAVE_POINTS, mchsts.start_addr, COLOR_MATH, &MPlotHandle,
                nullptr);
}

void replot_spectrum() {
    ReplotTrace(Fresult, static_cast<int>(FRESULT_POINTS), FRESULT_POINTS, fftsts.start_addr,
                COLOR_MATH, &MPlotHandle, nullptr);
}

void invert_math_result() {
    mirror(mwave, mwave_points(), mchsts.position);
    replot_math_result();
}

// Sets the time/div pair back to the converted channel's code.
void restore_timediv(int channels) {
    int code = 0;
    if (channels == 0 || channels == 2) {
        code = ch1sts.timediv;
    } else if (channels == 1) {
        code = ch2sts.timediv;
    } else {
        return;
    }
    SetCtrlVal(panelHandle, MAIN_TIMEDIV_KNOB, code);
    SetCtrlVal(panelHandle, MAIN_TIMEDIV_LIST, code);
}

void refuse_at_limit(int channels) {
    DisplayBasetimeError();
    restore_timediv(channels);
}

// Step k, raw samples per display point, for the requested code T; 0 when
// the change has no step.
int decimation_step(int acqCode, int request, int interpolated) {
    if (acqCode >= 1) {
        return static_cast<int>(ns_per_div(request) / ns_per_div(acqCode) * origin_sample);
    }
    if (interpolated == 0) {
        return equivalent_time_step(request);
    }
    if (request > 0) {
        return 0;
    }
    return kInterpolatedStep[acqCode - kFirstCode][request - kFirstCode];
}

// Where the rebuilt traces lie and where their samples are read.
struct Extents {
    std::int64_t start = 0; // x of the first point
    std::int64_t count = 0; // points
    std::int64_t first = 0; // byte offset of point 0
    std::int64_t step = 1;  // bytes between points
};

// Keeps the points whose byte lies inside the record: the trace starts later
// past missing leading points and ends before missing trailing ones.
void keep_inside_record(Extents& e) {
    const std::int64_t end = static_cast<std::int64_t>(BUFF_BYTES);
    std::int64_t skip = 0;
    if (e.first < kFirstSample) {
        skip = (kFirstSample - e.first + e.step - 1) / e.step;
    }
    std::int64_t last = e.count - 1;
    if (e.first + last * e.step >= end) {
        last = (end - 1 - e.first) / e.step;
        if (end - 1 - e.first < 0) {
            last = -1;
        }
    }
    const std::int64_t count = std::max<std::int64_t>(0, last - skip + 1);
    e.start += skip;
    e.first += skip * e.step;
    e.count = count;
}

int to_int(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Carries out a time-base change that Base_shift has accepted: horizontal
// position, extents, rebuild, scale, invert, filters, plots and the math slot.
void rebuild_at(int request, int acqCode, int channels, int k) {
    const unsigned chain = ++g_chain;

    // Horizontal position, carried from the previously shown code.
    const int p = ch1sts.horizon_p;
    const double r = ns_per_div(request) / ns_per_div(stimediv);
    double h = 0.0;
    if (strigpos == -125.0) {
        h = p / r;
    } else if (p > -125 && p < 125) {
        h = p / r;
        strigpos = h;
    } else {
        h = strigpos / r;
        strigpos = h;
    }
    if (h > 125.0) {
        strigpos = h;
        h = 125.0;
    } else if (h < -125.0) {
        strigpos = h;
        h = -125.0;
    }
    const int hp = static_cast<int>(h);
    ch1sts.horizon_p = hp;
    ch2sts.horizon_p = hp;
    mchsts.horizon_p = hp;
    SetCtrlVal(panelHandle, MAIN_HORIZ_READOUT, ch1sts.horizon_p);
    SetCtrlVal(panelHandle, MAIN_HORIZ_POSITION, ch1sts.horizon_p);
    stimediv = request;

    // Extents of the converted record's trace.
    _paraitem& rec = channels == 1 ? ch2sts : ch1sts;
    Extents e;
    e.step = k;
    if (acqCode >= 0 && acqCode <= 3) {
        // Centred on the trigger point.
        rec.lenth = static_cast<unsigned>(250 * origin_sample);
        const std::int64_t left = static_cast<std::int64_t>(STOP_TP) / k;
        const std::int64_t right = static_cast<std::int64_t>(rec.lenth) / k - left;
        const std::int64_t hpos = rec.horizon_p;
        if (request < acqCode) {
            e.start = -125;
            e.count = 250;
        } else {
            e.start = left < hpos + 125 ? hpos - left : -125;
            e.count = right < 125 - hpos ? hpos + right - e.start : 125 - e.start;
        }
        e.first = kFirstSample + (left + e.start - hpos) * k;
    } else {
        const std::int64_t full = static_cast<std::int64_t>(rec.lenth) / k;
        std::int64_t start =
            static_cast<std::int64_t>(h - static_cast<double>(full) * rate_for_wave);
        std::int64_t skip = 0;
        std::int64_t count = full;
        const std::int64_t cap = static_cast<std::int64_t>(WAVE_POINTS);
        if (full > cap) {
            // Longer than the arrays: the points nearest the graph's centre.
            skip = std::clamp<std::int64_t>(-start - cap / 2, 0, full - cap);
            start += skip;
            count = cap;
        }
        e.start = start;
        e.count = count;
        e.first = (acqCode < 0 ? kFirstSample : kFirstSample + 3) + skip * k;
    }
    keep_inside_record(e);
    ch1sts.start_addr = to_int(e.start);
    ch1sts.total_dot = to_int(e.count);
    ch2sts.start_addr = ch1sts.start_addr;
    ch2sts.total_dot = ch1sts.total_dot;

    // Rebuild both traces from their records.
    const int n = wave_points(ch1sts.total_dot);
    for (int i = 0; i < n; ++i) {
        const std::size_t at = static_cast<std::size_t>(e.first + i * e.step);
        wave1[i] = buff1[at] - 128.0;
        wave2[i] = buff2[at] - 128.0;
    }
    std::copy_n(wave1, n, swave1);
    std::copy_n(wave2, n, swave2);

    // Back to the volts/div and position set since the acquisition.
    const int v1 = voltdiv_index(buff1[kHeaderVoltdiv] + probe_offset(ch1sts.probe));
    const int v2 = voltdiv_index(buff2[kHeaderVoltdiv] + probe_offset(ch2sts.probe));
    const double o1 = 128 - buff1[kHeaderOffset];
    const double o2 = 128 - buff2[kHeaderOffset];
    const double ratio1 =
        static_cast<double>(voltvalue[v1]) / voltvalue[voltdiv_index(ch1sts.voltdiv)];
    const double ratio2 =
        static_cast<double>(voltvalue[v2]) / voltvalue[voltdiv_index(ch2sts.voltdiv)];
    for (int i = 0; i < n; ++i) {
        wave1[i] = ratio1 * (wave1[i] - o1) + ch1sts.position;
        wave2[i] = ratio2 * (wave2[i] - o2) + ch2sts.position;
    }

    // Inversion: the active channel through Convert_shift, which also plots
    // it; a shown channel that is not active is mirrored here and plotted
    // below.
    if (ch1sts.convert_s != 0) {
        if (ch1_act != 0) {
            Convert_shift(ch1sts.convert_s);
        } else {
            mirror(wave1, n, ch1sts.position);
        }
    }
    if (ch2sts.convert_s != 0) {
        if (ch2_act != 0) {
            Convert_shift(ch2sts.convert_s);
        } else {
            mirror(wave2, n, ch2sts.position);
        }
    }

    // The filter takes its sample rate from ch1sts.timediv.
    ch1sts.timediv = request;
    ch2sts.timediv = request;

    // A filter that cannot follow the change takes it back with a nested
    // change, which redoes everything below; this one then stops.
    if (ch1sts.filtS != 0) {
        Filt_operation(ch1sts.filtM, ch1sts.fretop, ch1sts.frebom, 0);
        if (chain != g_chain) {
            return;
        }
    }
    if (ch2sts.filtS != 0) {
        Filt_operation(ch2sts.filtM, ch2sts.fretop, ch2sts.frebom, 1);
        if (chain != g_chain) {
            return;
        }
    }

    if (G1_disp != 0) {
        replot_channel(0);
    }
    if (G2_disp != 0) {
        replot_channel(1);
    }

    if (M_disp != 0 && math_flag != 0) {
        math_operation(mchsts.opemode, mchsts.signalA, mchsts.signalB);
        if (mchsts.convert_s != 0) {
            invert_math_result();
        }
    }
    if (M_disp != 0 && fft_flag != 0) {
        Fft_operation();
    }
}

// Counts the time-base changes running for as long as one is in scope.
struct DepthScope {
    DepthScope() { ++g_depth; }
    ~DepthScope() { --g_depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

} // namespace

void Voltdiv_shift(int scale) {
    if (ch1_act != 0 || ch2_act != 0) {
        _paraitem& rec = ch1_act != 0 ? ch1sts : ch2sts;
        if (scale < 0 || scale >= static_cast<int>(VOLTVALUE_COUNT)) {
            return;
        }
        const double ratio =
            static_cast<double>(voltvalue[voltdiv_index(rec.voltdiv)]) / voltvalue[scale];
        rescale(ch1_act != 0 ? wave1 : wave2, wave_points(rec.total_dot), rec.position, ratio);
        rec.voltdiv = scale;
        replot_channel(ch1_act != 0 ? 0 : 1);
        return;
    }
    if (M_disp == 0) {
        return;
    }
    if (math_flag != 0) {
        double ratio = 1.0;
        if (mchsts.opemode == 0 || mchsts.opemode == 1) {
            if (scale < 0 || scale >= static_cast<int>(VOLTVALUE_COUNT)) {
                return;
            }
            ratio =
                static_cast<double>(voltvalue[voltdiv_index(mchsts.voltdiv)]) / voltvalue[scale];
        } else {
            const int last = static_cast<int>(MVV_COUNT) - 1;
            if (scale < 0 || scale > last) {
                return;
            }
            ratio = static_cast<double>(mvv[std::clamp(mchsts.voltdiv, 0, last)]) / mvv[scale];
        }
        rescale(mwave, mwave_points(), mchsts.position, ratio);
        mchsts.voltdiv = scale;
        replot_math_result();
    } else if (fft_flag != 0) {
        if (scale < 0 || scale >= static_cast<int>(VOLTVALUE_COUNT)) {
            return;
        }
        const double ratio =
            static_cast<double>(voltvalue[voltdiv_index(fftsts.voltdiv)]) / voltvalue[scale];
        rescale(Fresult, static_cast<int>(FRESULT_POINTS), fftsts.position, ratio);
        fftsts.voltdiv = scale;
        replot_spectrum();
    }
}

void Convert_shift(int invert) {
    if (invert != 0 && invert != 1) {
        return;
    }
    if (ch1_act != 0 || ch2_act != 0) {
        _paraitem& rec = ch1_act != 0 ? ch1sts : ch2sts;
        rec.convert_s = invert;
        mirror(ch1_act != 0 ? wave1 : wave2, wave_points(rec.total_dot), rec.position);
        replot_channel(ch1_act != 0 ? 0 : 1);
        return;
    }
    // The spectrum has no inversion: its invert switch is dimmed.
    if (M_disp == 0 || fft_flag != 0) {
        return;
    }
    mchsts.convert_s = invert;
    if (invert == 1) {
        invert_math_result();
    } else {
        // Recomputed from the channels rather than mirrored back.
        math_operation(mchsts.opemode, mchsts.signalA, mchsts.signalB);
    }
}

void DisplayBasetimeError() {
    char message[200];
    std::snprintf(message, sizeof(message), "%s", "Operation at limint!");
    MessagePopup(kTitle, message);
    SetCtrlVal(panelHandle, MAIN_TIMEDIV_KNOB, ch1sts.timediv);
    SetCtrlVal(panelHandle, MAIN_TIMEDIV_LIST, ch1sts.timediv);
}

void Base_shift(int timediv) {
    if (receive_flag == 0 || (G1_disp == 0 && G2_disp == 0 && M_disp == 0)) {
        return;
    }
    const DepthScope depth;
    const int channels = buff1[kHeaderChannels];
    // An undo inside an undo goes no further: a filter that fails at both
    // codes would otherwise recurse without end.
    if (g_depth > 2) {
        restore_timediv(channels);
        return;
    }
    const int acqCode = buff1[kHeaderTimediv] - kTimedivBias;
    // Codes and records no table covers: a request outside the codes, a
    // header byte no instrument sends, a channel code that names no record.
    if (!valid_code(timediv) || !valid_code(acqCode) || !valid_code(stimediv) || channels > 2) {
        refuse_at_limit(channels);
        return;
    }

    int interpolated = 0;
    GetCtrlVal(panelHandle, MAIN_INTERPOLATION, &interpolated);
    if (interpolated != 0 && timediv < acqCode) {
        MessagePopup(kTitle, "Can't be extended when interpolation.");
        restore_timediv(channels);
        return;
    }

    base_delta = timediv - ch1sts.timediv;

    const bool crossesFast = (acqCode <= 0 && timediv >= 1) || (acqCode >= 1 && timediv <= 0);
    const bool crossesScan = (acqCode <= 18 && timediv >= 19) || (acqCode >= 19 && timediv <= 18);
    const bool tooFar = acqCode - timediv > 3 || acqCode - timediv < -3;
    if (crossesFast || crossesScan || tooFar) {
        refuse_at_limit(channels);
        return;
    }

    const int k = decimation_step(acqCode, timediv, interpolated);
    if (k < 1) {
        refuse_at_limit(channels);
        return;
    }
    fftsts.sample_num = k;
    rebuild_at(timediv, acqCode, channels, k);
}

void display_ResetGlobals() {
    base_delta = 0;
    g_depth = 0;
    g_chain = 0;
}
