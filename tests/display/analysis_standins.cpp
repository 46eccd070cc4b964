// SPDX-License-Identifier: MIT
// Wrappers behind analysis_standins.h, bound to the linker's __wrap_ names of
// the mangled symbols.
#include "analysis_standins.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "common/common.h"
#include "display/bunshift.h"
#include "display/cursor.h"
#include "display/trace.h"
#include "panels/panels.h"
#include "platform/ui.h"

namespace standin {

// reset() sets both back to 30; a test changes them before a call to see its own value plotted.
double mathValue = 30.0;
double spectrumValue = 30.0;

namespace {

struct State {
    std::vector<std::string> log;
    std::map<std::string, std::function<void()>> replaced;
    std::set<std::string> real;
};

State& state() {
    // A function-local static is built on first use, so the state exists before the first wrapped
    // call, whenever that call comes.
    static State s;
    return s;
}

// Logs the call; true when a replacement ran in place of the stand-in.
bool intercept(const std::string& name, const std::string& args) {
    // The call is logged before the lookup, so replaced calls and real calls still show in
    // calls().
    state().log.push_back(name + "(" + args + ")");
    auto it = state().replaced.find(name);
    if (it == state().replaced.end()) {
        return false;
    }
    // A replacement may reset the table; run a copy.
    const std::function<void()> action = it->second;
    if (action) {
        action();
    }
    return true;
}

std::string num(double v) {
    char text[32];
    // %g drops trailing zeros, so 12000 is logged as 12000 and 1.5e7 as 1.5e+07.
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}

} // namespace

const std::vector<std::string>& calls() {
    return state().log;
}

std::vector<std::string> callsOf(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& c : state().log) {
        // Matching the name plus its opening parenthesis keeps a short name from catching longer
        // ones: callsOf("math") does not match math_operation(1,0,1).
        if (c.compare(0, name.size() + 1, name + "(") == 0) {
            out.push_back(c);
        }
    }
    return out;
}

void reset() {
    // Assigning a fresh State clears the log, the replacements and the set of real names together.
    state() = State{};
    mathValue = 30.0;
    spectrumValue = 30.0;
}

void replace(const std::string& name, std::function<void()> action) {
    state().replaced[name] = std::move(action);
}

void useReal(const std::string& name) {
    state().real.insert(name);
}

bool runsReal(const std::string& name) {
    return state().real.count(name) != 0;
}

void defaultFilter(int mode, double upper, double lower, int channel, bool alwaysRefuse) {
    // basevalue is indexed by timediv + 3. At code 13 it holds 1e6, which gives a limit of 25e9 /
    // 1e6 = 25000, so an upper cut-off of 12000 passes and any cut-off above 12500 is refused.
    const double limit = 25e9 / basevalue[ch1sts.timediv + 3];
    // Modes 0, 2 and 3 check the upper cut-off, and modes 1, 2 and 3 check the lower one. Any
    // other mode checks neither and is refused only with alwaysRefuse.
    const bool upperUsed = mode == 0 || mode == 2 || mode == 3;
    const bool lowerUsed = mode == 1 || mode == 2 || mode == 3;
    const bool refused =
        alwaysRefuse || (upperUsed && 2 * upper > limit) || (lowerUsed && 2 * lower > limit);
    if (refused) {
        MessagePopup("System Message", kNyquist);
        Base_shift(ch1sts.timediv - base_delta);
        // The knob and list are set after Base_shift, so they show whatever timediv it leaves.
        SetCtrlVal(panelHandle, MAIN_TIMEDIV_KNOB, ch1sts.timediv);
        SetCtrlVal(panelHandle, MAIN_TIMEDIV_LIST, ch1sts.timediv);
        return;
    }
    // Channel 0 is CH1 and any other value is CH2. The 1000 added to point 0 lets a test see that
    // the trace was filtered and plotted again.
    if (channel == 0) {
        wave1[0] += 1000;
        ReplotTrace(wave1, ch1sts.total_dot, WAVE_POINTS, ch1sts.start_addr, COLOR_CH1,
                    &CH1PlotHandle, &G1_disp);
    } else {
        wave2[0] += 1000;
        ReplotTrace(wave2, ch2sts.total_dot, WAVE_POINTS, ch2sts.start_addr, COLOR_CH2,
                    &CH2PlotHandle, &G2_disp);
    }
}

} // namespace standin

// The asm label gives this function the wrapped symbol of math_operation(int,int,int), so with
// --wrap the linker sends every call of it here.
void wrap_math_operation(int op, int a, int b) __asm__("__wrap__Z14math_operationiii");
void wrap_math_operation(int op, int a, int b) {
    if (standin::intercept("math_operation", std::to_string(op) + "," + std::to_string(a) + "," +
                                                 std::to_string(b))) {
        return;
    }
    // Clamping keeps the fill and the plot inside mwave: a negative total_dot plots nothing, and
    // one above MWAVE_POINTS plots MWAVE_POINTS points.
    const int n = std::clamp(mchsts.total_dot, 0, static_cast<int>(MWAVE_POINTS));
    std::fill_n(mwave, n, standin::mathValue);
    ReplotTrace(mwave, n, MWAVE_POINTS, mchsts.start_addr, COLOR_MATH, &MPlotHandle, &M_disp);
    cursor_generate(ch1sts.position, ch2sts.position, mchsts.position);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_MATH, ATTR_VISIBLE, 1);
}

void wrap_Fft_operation() __asm__("__wrap__Z13Fft_operationv");
void wrap_Fft_operation() {
    if (standin::intercept("Fft_operation", "")) {
        return;
    }
    std::fill_n(Fresult, FRESULT_POINTS, standin::spectrumValue);
    ReplotTrace(Fresult, static_cast<int>(FRESULT_POINTS), FRESULT_POINTS, fftsts.start_addr,
                COLOR_MATH, &MPlotHandle, &M_disp);
    cursor_generate(ch1sts.position, ch2sts.position, fftsts.position);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_MATH, ATTR_VISIBLE, 1);
}

// This declaration reaches the original Filt_operation through its __real_ symbol, so it can run
// when useReal asked for it.
void real_Filt_operation(int mode, double upper, double lower,
                         int channel) __asm__("__real__Z14Filt_operationiddi");
void wrap_Filt_operation(int mode, double upper, double lower,
                         int channel) __asm__("__wrap__Z14Filt_operationiddi");
void wrap_Filt_operation(int mode, double upper, double lower, int channel) {
    if (standin::intercept("Filt_operation", std::to_string(mode) + "," + standin::num(upper) +
                                                 "," + standin::num(lower) + "," +
                                                 std::to_string(channel))) {
        return;
    }
    // A replacement takes precedence over useReal, because intercept has already returned true for
    // it.
    if (standin::runsReal("Filt_operation")) {
        real_Filt_operation(mode, upper, lower, channel);
        return;
    }
    standin::defaultFilter(mode, upper, lower, channel, false);
}
