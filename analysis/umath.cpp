// SPDX-License-Identifier: MIT
// The math trace and the spectrum. The math trace combines the two channel
// traces point by point; the sum and difference keep the channels' volts/div
// scale, the product and quotient use the mvv scale steps. Repeating an
// operation on the same sources keeps the scale the user is looking at.
#include "analysis/umath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "analysis/display_calls.h"
#include "analysis/dsp.h"
#include "analysis/scales.h"
#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "reports/dou_to_char.h"

// Builds the math trace from the two channel traces and the spectrum of one channel's raw record,
// both plotted in the same math slot. math_operation clears the work arrays, takes the channels'
// codes and the math position into Inputs, and dispatches to sum_or_difference, product or
// quotient. These fill math1, with tmath as a second operand, and set mchsts.voltdiv either to a
// volts/div code or to an mvv index. last_signal_a, last_signal_b and ope_kept remember the
// previous operation, so repeating it on the same sources rescales the result to the scale the
// user left shown. Fft_operation windows and transforms the record bytes, writes Fresult and the
// frequency-per-division label, and plots them.
int last_signal_a = 0;
int last_signal_b = 0;
OperationKept ope_kept = {};

namespace {

using analysis::mvv_value;
using analysis::volt_value;

// Caps total_dot for every loop over math1 and tmath.
constexpr int kMathPoints = static_cast<int>(MWAVE_POINTS);
// Highest volts/div code; codes are held to 0..kTopVoltCode.
constexpr int kTopVoltCode = static_cast<int>(VOLTVALUE_COUNT) - 1;
// Index returned by scale_search for equal codes and used for a channel divided by itself.
constexpr int kQuotientSameCode = 26; // mvv 1000
// Written wherever a quotient has no value: a zero divisor, or an absent divisor channel.
constexpr double kSentinel = 80000000.0;

// Both arrays are cleared at the start of each math_operation, so points that a branch does not
// write stay 0.
double math1[MWAVE_POINTS]; // the result
double tmath[MWAVE_POINTS]; // the second operand

// One call's view of the two channels.
struct Inputs {
    int a;
    int b;
    int P;
    int c1;
    int c2;
    double m;
};

void show(int control, int visible) {
    SetCtrlAttribute(panelHandle, control, ATTR_VISIBLE, visible);
}

// Shows one scale pair of the main panel (by its knob) and hides the other two.
void show_scale_pair(int knob) {
    const int pairs[][2] = {{MAIN_VOLTDIV_KNOB, MAIN_VOLTDIV_LIST},
                            {MAIN_PRODSCALE_KNOB, MAIN_PRODSCALE_LIST},
                            {MAIN_QUOTSCALE_KNOB, MAIN_QUOTSCALE_LIST}};
    for (const auto& pair : pairs) {
        show(pair[0], pair[0] == knob ? 1 : 0);
        show(pair[1], pair[0] == knob ? 1 : 0);
    }
}

// Keeps the knob and the list showing the same value.
void set_pair(int knob, int list, int value) {
    SetCtrlVal(panelHandle, knob, value);
    SetCtrlVal(panelHandle, list, value);
}

int points_of(const _paraitem& rec) {
    return std::clamp(rec.total_dot, 0, kMathPoints);
}

// Takes the math trace's geometry from a channel.
void points_from(const _paraitem& rec) {
    mchsts.total_dot = points_of(rec);
    mchsts.start_addr = rec.start_addr;
}

int math_points() {
    return std::clamp(mchsts.total_dot, 0, kMathPoints);
}

// A sample's offset from its channel's position line; every operation works on these offsets.
double d1(int i) {
    return wave1[i] - ch1sts.position;
}
double d2(int i) {
    return wave2[i] - ch2sts.position;
}

// Moves the computed trace from scale ratio `from`/`to` about the math position.
void rescale(double from, double to, double m) {
    const int n = math_points();
    for (int i = 0; i < n; ++i) {
        math1[i] = (from / to) * (math1[i] - m) + m;
    }
}

// The kept flags name only the operation just done, so the retain test of any other operation
// fails next time.
void remember(int a, int b, OperationKept kept) {
    last_signal_a = a;
    last_signal_b = b;
    ope_kept = kept;
}

// A volts/div code held to the table.
int volt_code(int code) {
    return std::clamp(code, 0, kTopVoltCode);
}

// ---------------------------------------------------------------------------
// Sum and difference.

// Twice one channel one code higher (at the top code the factor is 1).
void doubled(const _paraitem& rec, double (*d)(int), double m, int& N) {
    const int c = volt_code(rec.voltdiv);
    N = std::min(c + 1, kTopVoltCode);
    points_from(rec);
    const int n = math_points();
    for (int i = 0; i < n; ++i) {
        math1[i] = 2.0 * d(i) * volt_value(c) / volt_value(N) + m;
    }
}

// Every point is set to level, and N takes the code as given, without clamping.
void flat(const _paraitem& rec, double level, int code, int& N) {
    N = code;
    points_from(rec);
    const int n = math_points();
    for (int i = 0; i < n; ++i) {
        math1[i] = level;
    }
}

// Single channel present: sign * d(i) + m from that channel, at its own code.
void single(const _paraitem& rec, double (*d)(int), double sign, double m, int& N) {
    N = volt_code(rec.voltdiv);
    points_from(rec);
    const int n = math_points();
    for (int i = 0; i < n; ++i) {
        math1[i] = sign * d(i) + m;
    }
}

// retain and K are read before anything changes, so they describe the previous call and the code
// then shown. Both channels are brought to L, the larger code, through e1 and e2. Sources other
// than 0 and 1 match no branch, which leaves math1 all zero and N at the clamped previous code.
void sum_or_difference(bool difference, const Inputs& in) {
    show_scale_pair(MAIN_VOLTDIV_KNOB);
    const unsigned char flag = difference ? ope_kept.sub : ope_kept.add;
    const bool retain = flag == 1 && last_signal_a == in.a && last_signal_b == in.b;
    const int K = volt_code(mchsts.voltdiv);

    // A product or quotient may have left an mvv index here.
    int N = volt_code(mchsts.voltdiv);
    const double m = in.m;
    const int c1 = volt_code(in.c1);
    const int c2 = volt_code(in.c2);
    const int L = c1 >= c2 ? c1 : c2;
    auto e1 = [&](int i) { return d1(i) * volt_value(c1) / volt_value(L); };
    auto e2 = [&](int i) { return d2(i) * volt_value(c2) / volt_value(L); };

    // A channel with itself: the difference is flat at m, and the sum is also flat when that
    // channel is absent.
    if (in.a == 0 && in.b == 0) {
        if (!difference && in.P != 1) {
            doubled(ch1sts, d1, m, N);
        } else {
            flat(ch1sts, m, c1, N);
        }
    } else if (in.a == 1 && in.b == 1) {
        if (!difference && in.P != 0) {
            doubled(ch2sts, d2, m, N);
        } else {
            flat(ch2sts, m, c2, N);
        }
    } else if ((in.a == 0 && in.b == 1) || (in.a == 1 && in.b == 0)) {
        const bool ch1First = in.a == 0;
        // Both channels present. The difference keeps code L and negates when CH2 is source A. The
        // sum moves one code up and scales by V(L) / V(N), so it fits the next scale.
        if (in.P == 2) {
            points_from(ch1sts);
            const int n = math_points();
            if (difference) {
                N = L;
                const double sign = ch1First ? 1.0 : -1.0;
                for (int i = 0; i < n; ++i) {
                    math1[i] = sign * (e1(i) - e2(i)) + m;
                }
            } else {
                N = std::min(L + 1, kTopVoltCode);
                for (int i = 0; i < n; ++i) {
                    math1[i] = (e1(i) + e2(i)) * volt_value(L) / volt_value(N) + m;
                }
            }
        } else if (in.P == 0) {
            single(ch1sts, d1, (difference && !ch1First) ? -1.0 : 1.0, m, N);
        } else if (in.P == 1) {
            single(ch2sts, d2, (difference && ch1First) ? -1.0 : 1.0, m, N);
        }
    }
    mchsts.voltdiv = N;

    // A repeat keeps the code the user was looking at: the trace computed at N is redrawn at K.
    if (retain) {
        rescale(volt_value(N), volt_value(K), m);
        mchsts.voltdiv = K;
    }
    set_pair(MAIN_VOLTDIV_KNOB, MAIN_VOLTDIV_LIST, mchsts.voltdiv);
    remember(in.a, in.b, difference ? OperationKept{0, 1, 0, 0} : OperationKept{1, 0, 0, 0});
}

// ---------------------------------------------------------------------------
// Product.

// V(c) * (x * (V(c) * y)) / mvv[N] / 10000 / 2.5 + (V(c) * m) / mvv[N]
double product_point(double vc, double x, double y, double mvvN, double m) {
    return vc * (x * (vc * y)) / mvvN / 10000.0 / 2.5 + (vc * m) / mvvN;
}

// voltdiv holds an mvv index here, from judgenum. A channel with itself gives its offsets squared
// whatever P is. With both present, CH2's offsets are brought to CH1's scale in tmath first. With
// one present, the trace is flat at that channel's own position and takes its volts/div code.
void product(const Inputs& in) {
    show_scale_pair(MAIN_PRODSCALE_KNOB);
    const double m = in.m;
    if (in.a == in.b && (in.a == 0 || in.a == 1)) {
        const _paraitem& rec = in.a == 0 ? ch1sts : ch2sts;
        double (*d)(int) = in.a == 0 ? d1 : d2;
        const int N = judgenum(rec.voltdiv);
        const double vc = volt_value(rec.voltdiv);
        const double mvvN = mvv_value(N);
        points_from(rec);
        const int n = math_points();
        for (int i = 0; i < n; ++i) {
            math1[i] = product_point(vc, d(i), d(i), mvvN, m);
        }
        mchsts.voltdiv = N;
    } else if ((in.a == 0 && in.b == 1) || (in.a == 1 && in.b == 0)) {
        if (in.P == 2) {
            const int N = judgenum(in.c1);
            const double v1 = volt_value(in.c1);
            const double v2 = volt_value(in.c2);
            const double mvvN = mvv_value(N);
            points_from(ch1sts);
            const int n = math_points();
            for (int i = 0; i < n; ++i) {
                tmath[i] = (v2 / v1) * d2(i);
                math1[i] = d1(i);
            }
            for (int i = 0; i < n; ++i) {
                math1[i] = product_point(v1, tmath[i], math1[i], mvvN, m);
            }
            mchsts.voltdiv = N;
        } else if (in.P == 0 || in.P == 1) {
            const _paraitem& rec = in.P == 0 ? ch1sts : ch2sts;
            int N = 0;
            flat(rec, rec.position, rec.voltdiv, N);
            mchsts.voltdiv = N;
        }
    }

    // Unlike the sum, the scale kept on a repeat is read back from the list control.
    if (ope_kept.mul == 1 && last_signal_a == in.a && last_signal_b == in.b) {
        int K = 0;
        GetCtrlVal(panelHandle, MAIN_PRODSCALE_LIST, &K);
        rescale(mvv_value(mchsts.voltdiv), mvv_value(K), m);
        mchsts.voltdiv = K;
    }
    set_pair(MAIN_PRODSCALE_KNOB, MAIN_PRODSCALE_LIST, mchsts.voltdiv);
    remember(in.a, in.b, OperationKept{0, 0, 1, 0});
}

// ---------------------------------------------------------------------------
// Quotient.

// Truncation toward zero into a 32-bit ratio, held to its range.
int truncate_ratio(double value) {
    // A NaN fails this test and gives INT_MIN; examples: 2.9 gives 2 and -2.9 gives -2.
    if (!(value > INT_MIN)) {
        return INT_MIN;
    }
    if (!(value < INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}

// The case follows from the dividend code a and the divisor code b.
enum class RatioCase { BothLow, BothHigh, Mixed, NotSmaller };

// Code 8 belongs to neither the low nor the high group, so a = 5, b = 8 or a = 8, b = 10 is Mixed;
// a ≥ b is always NotSmaller.
RatioCase ratio_case(int a, int b) {
    if (a >= b) {
        return RatioCase::NotSmaller;
    }
    if (a < 8 && b < 8) {
        return RatioCase::BothLow;
    }
    if (a > 8 && b > 8) {
        return RatioCase::BothHigh;
    }
    return RatioCase::Mixed;
}

// R is V(a) / V(b) divided by the cal_div factor, with the factor of 1000 that the case calls for;
// NotSmaller uses the plain form.
int quotient_ratio(int a, int b, RatioCase rc) {
    const double F = cal_div(a, b);
    const double va = volt_value(a);
    const double vb = volt_value(b);
    switch (rc) {
    case RatioCase::BothLow:
        return truncate_ratio(va / vb / F);
    case RatioCase::BothHigh:
        return truncate_ratio((va * 1000.0) / vb / F);
    case RatioCase::Mixed:
        return truncate_ratio(va / (vb / 1000.0) / F);
    case RatioCase::NotSmaller:
        break;
    }
    return truncate_ratio(va / vb / F);
}

// The first scale step equal to R; else the index in place; 26 for equal codes.
int scale_search(int R, int a, int b, int previous) {
    if (a == b) {
        return kQuotientSameCode;
    }
    for (int j = 0; j < static_cast<int>(MVV_COUNT); ++j) {
        if (static_cast<double>(mvv[j]) == static_cast<double>(R)) {
            return j;
        }
    }
    return previous;
}

// A zero divisor at point i: the sign pattern of the neighbouring point's
// operands picks the sentinel.
void zero_rule(int i) {
    const int n = i >= 1 ? i - 1 : 1;
    const bool opposite = (tmath[n] < 0 && math1[n] > 0) || (tmath[n] > 0 && math1[n] < 0);
    math1[i] = opposite ? -kSentinel : kSentinel;
}

// A channel divided by itself is flat at m + 25. Otherwise CH1's offsets go in math1 and CH2's in
// tmath, and dividend and divisor point at them in source order. When CH2 is the dividend, the
// divisor is math1, and each point is read before it is overwritten.
void quotient(const Inputs& in) {
    show_scale_pair(MAIN_QUOTSCALE_KNOB);
    const double m = in.m;
    if (in.a == in.b && (in.a == 0 || in.a == 1)) {
        points_from(in.a == 0 ? ch1sts : ch2sts);
        const int n = math_points();
        for (int i = 0; i < n; ++i) {
            math1[i] = m + 25.0;
        }
        mchsts.voltdiv = kQuotientSameCode;
    } else if ((in.a == 0 && in.b == 1) || (in.a == 1 && in.b == 0)) {
        const bool ch1First = in.a == 0;
        const int a = ch1First ? in.c1 : in.c2;
        const int b = ch1First ? in.c2 : in.c1;
        const RatioCase rc = ratio_case(a, b);
        const int R = quotient_ratio(a, b, rc);
        double* dividend = ch1First ? math1 : tmath;
        double* divisor = ch1First ? tmath : math1;
        const int previous = mchsts.voltdiv;
        const int presentA = ch1First ? 0 : 1; // P when only source A's channel is present
        const int presentB = ch1First ? 1 : 0; // P when only source B's channel is present
        // The divisor is scaled down only when the dividend code is above 8 and the divisor code
        // below it.
        const bool divisorDown = a > 8 && b < 8;

        // Each case scales the operands by 1000 to match the scaling in R. For example, BothHigh
        // multiplies every dividend point, as R was computed from V(a) * 1000.
        if (in.P == 2) {
            points_from(ch1sts);
            const int n = math_points();
            for (int i = 0; i < n; ++i) {
                math1[i] = d1(i);
                tmath[i] = d2(i);
            }
            for (int i = 0; i < n; ++i) {
                switch (rc) {
                case RatioCase::BothLow:
                    break;
                case RatioCase::BothHigh:
                    dividend[i] *= 1000.0;
                    break;
                case RatioCase::Mixed:
                    if (R < 1) {
                        dividend[i] *= 1000.0;
                    }
                    break;
                case RatioCase::NotSmaller:
                    if (divisorDown) {
                        divisor[i] /= 1000.0;
                    }
                    if (R >= 1000) {
                        dividend[i] /= 1000.0;
                    }
                    break;
                }
            }
            mchsts.voltdiv = scale_search(R, a, b, previous);
            // With equal codes the raw offsets are loaded again, so the division uses them
            // unscaled.
            if (a == b) {
                for (int i = 0; i < n; ++i) {
                    math1[i] = d1(i);
                    tmath[i] = d2(i);
                }
            }
            for (int i = 0; i < n; ++i) {
                if (divisor[i] == 0.0) {
                    zero_rule(i);
                } else {
                    math1[i] = dividend[i] / divisor[i] + m;
                }
            }
        } else if (in.P == presentA) {
            points_from(ch1First ? ch1sts : ch2sts);
            mchsts.voltdiv = scale_search(R, a, b, previous);
            const int n = math_points();
            for (int i = 0; i < n; ++i) {
                math1[i] = kSentinel;
            }
        } else if (in.P == presentB) {
            points_from(ch1First ? ch2sts : ch1sts);
            mchsts.voltdiv = scale_search(R, a, b, previous);
            double (*d)(int) = ch1First ? d2 : d1;
            const int n = math_points();
            for (int i = 0; i < n; ++i) {
                divisor[i] = divisorDown ? d(i) / 1000.0 : d(i);
                if (divisor[i] == 0.0) {
                    zero_rule(i);
                } else {
                    math1[i] = m;
                }
            }
        }
    }

    if (ope_kept.div == 1 && last_signal_a == in.a && last_signal_b == in.b) {
        int K = 0;
        GetCtrlVal(panelHandle, MAIN_QUOTSCALE_LIST, &K);
        rescale(mvv_value(mchsts.voltdiv), mvv_value(K), m);
        mchsts.voltdiv = K;
    }
    set_pair(MAIN_QUOTSCALE_KNOB, MAIN_QUOTSCALE_LIST, mchsts.voltdiv);
    remember(in.a, in.b, OperationKept{0, 0, 0, 1});
}

// Replaces the math slot's plot (a math result or the spectrum) with a new
// one; the old one is deleted only while the math slot is shown.
void plot_math_slot(const double* y, int count, std::size_t capacity, int firstX) {
    analysis_Replot(y, count, capacity, firstX, COLOR_MATH, &MPlotHandle, &M_disp);
}

} // namespace

// Maps volts/div codes 0..13 to mvv indices; any other code gives 0.
int judgenum(int code) {
    static constexpr int kIndex[] = {10, 14, 15, 17, 19, 21, 23, 26, 27, 29, 32, 33, 35, 37};
    if (code < 0 || code > 13) {
        return 0;
    }
    return kIndex[code];
}

// Only the codes modulo 3 matter. Example: codes 3 and 4 give 0 and 1, so 2.0; codes 4 and 3 give
// 1.25. All other pairs, and codes outside 0..13, give 1.
float cal_div(int dividendCode, int divisorCode) {
    if (dividendCode < 0 || dividendCode > 13 || divisorCode < 0 || divisorCode > 13) {
        return 1.0f;
    }
    const int a = dividendCode % 3;
    const int b = divisorCode % 3;
    if (a == 0 && b == 1) {
        return 2.0f;
    }
    if (a == 1 && b == 0) {
        return 1.25f;
    }
    return 1.0f;
}

// Inputs is filled before any operation changes mchsts. After the operation, n points go to mwave
// and the plot. An unknown operation still plots the all-zero math1 and sets opemode to it.
void math_operation(int operation, int sourceA, int sourceB) {
    std::fill(std::begin(math1), std::end(math1), 0.0);
    std::fill(std::begin(tmath), std::end(tmath), 0.0);
    const Inputs in{.a = sourceA,
                    .b = sourceB,
                    .P = ch1sts.chnum,
                    .c1 = ch1sts.voltdiv,
                    .c2 = ch2sts.voltdiv,
                    .m = static_cast<double>(mchsts.position)};
    switch (operation) {
    case 0:
        sum_or_difference(false, in);
        break;
    case 1:
        sum_or_difference(true, in);
        break;
    case 2:
        product(in);
        break;
    case 3:
        quotient(in);
        break;
    default:
        break;
    }

    const int n = math_points();
    std::copy_n(math1, n, mwave);
    plot_math_slot(math1, n, MWAVE_POINTS, mchsts.start_addr);
    mchsts.opemode = operation;
    analysis_MoveMarkers(ch1sts.position, ch2sts.position, mchsts.position);
    show(MAIN_MARKER_MATH, 1);
}

// Writes nothing when text is null or shorter than 20 bytes. The unit is the first whose threshold
// lies above the frequency. Example: 2.5e6 is below 1e9, so it is shown as 2.5 in MHz/div. strncat
// is bounded by the room left in text.
void fft_fdiv_label(double frequency, char* text, std::size_t size) {
    struct Unit {
        double below; // F below this takes the unit
        double scale;
        const char* text;
    };
    static constexpr Unit kUnits[] = {
        {1e3, 1.0, "Hz/div"}, {1e6, 1e3, "KHz/div"}, {1e9, 1e6, "MHz/div"}, {0.0, 1e9, "GHz/div"}};
    constexpr std::size_t kLabelBytes = 20;
    if (text == nullptr || size < kLabelBytes) {
        return;
    }
    std::memset(text, 0, size);
    const Unit* chosen = &kUnits[3];
    for (const Unit& u : kUnits) {
        if (frequency < u.below) {
            chosen = &u;
            break;
        }
    }
    DtoC(frequency / chosen->scale, text, 2, 5);
    std::strncat(text, chosen->text, size - std::strlen(text) - 1);
}

// Signal 0 or 1 picks a channel and its raw record; any other signal leaves re zero and
// fftsts.voltdiv unchanged. The window's mean restores the amplitude the window removed (0.5 Hann,
// 0.54 Hamming, 0.42 Blackman). Each bin is then scaled from the record's code c to the shown
// code.
void Fft_operation() {
    constexpr int kBins = static_cast<int>(FRESULT_POINTS);
    constexpr int kFirstSample = 23; // record byte of sample 0 (three samples skipped)
    double re[FRESULT_POINTS] = {};
    double im[FRESULT_POINTS] = {};
    std::fill(std::begin(Fresult), std::end(Fresult), 0.0);
    char label[20] = {};

    show_scale_pair(MAIN_VOLTDIV_KNOB);

    int c = 0;
    if (fftsts.signal == 0 || fftsts.signal == 1) {
        const _paraitem& rec = fftsts.signal == 0 ? ch1sts : ch2sts;
        const unsigned char* record = fftsts.signal == 0 ? buff1 : buff2;
        fftsts.voltdiv = rec.voltdiv;
        // CH1 counts as present unless chnum is 1, CH2 unless chnum is 0, matching P in
        // math_operation.
        const bool present = fftsts.signal == 0 ? ch1sts.chnum != 1 : ch1sts.chnum != 0;
        int d = 0;
        if (present) {
            fftsts.start_addr = rec.start_addr;
            // c comes from record byte 7 plus the probe offset, held to the table; d is byte 8
            // measured from 128.
            c = volt_code(record[7] + probe_offset(rec.probe));
            d = 128 - record[8];
        } else {
            // An absent channel keeps c and d at 0, but its bytes are still read.
            fftsts.start_addr = -125;
        }
        // The samples always start at the record's first sample byte, so
        // that every read stays inside the record.
        const int n = static_cast<int>(std::min<unsigned>(rec.lenth, FRESULT_POINTS));
        // The sample count is capped at FRESULT_POINTS; a shorter record leaves the remaining
        // points at 0.
        for (int i = 0; i < n; ++i) {
            re[i] = static_cast<double>(record[kFirstSample + i]) - 128.0 - d;
        }
    }

    double mean = 1.0;
    switch (fftsts.winmode) {
    case 1:
        dsp::HanWin(re, kBins);
        mean = 0.5;
        break;
    case 2:
        dsp::HamWin(re, kBins);
        mean = 0.54;
        break;
    case 3:
        dsp::BkmanWin(re, kBins);
        mean = 0.42;
        break;
    default:
        break;
    }
    // Applied after the window, this brings byte-range values to about ±1.
    for (double& v : re) {
        v /= 128.0;
    }
    dsp::FFT(re, im, kBins);
    const double volts = volt_value(c);
    const double shown = volt_value(fftsts.voltdiv);
    for (int k = 0; k < kBins; ++k) {
        double v = std::sqrt((re[k] * re[k] + im[k] * im[k]) / 2.0);
        v /= mean;
        v = v * volts / shown;
        Fresult[k] = v + fftsts.position;
    }

    // F is the display rate times sample_num / 1000 times 25. Example: base 1000 ns and sample_num
    // 1 give 25 / 1000 * 1e9 / 1000 * 25 = 625000, shown in KHz/div.
    double F = 25.0 / analysis::base_value(ch1sts.timediv);
    F *= fftsts.sample_num;
    F *= 1e9;
    F /= 1000.0;
    F *= 25.0;
    fft_fdiv_label(F, label, sizeof(label));
    show(MAIN_FFT_FDIV, 1);
    SetCtrlVal(panelHandle, MAIN_FFT_FDIV, label);

    plot_math_slot(Fresult, kBins, FRESULT_POINTS, fftsts.start_addr);
    analysis_MoveMarkers(ch1sts.position, ch2sts.position, fftsts.position);
    show(MAIN_MARKER_MATH, 1);
}

// Clears the last-operation memory, so the next operation keeps its own computed scale.
void umath_ResetGlobals() {
    last_signal_a = 0;
    last_signal_b = 0;
    ope_kept = {};
}
