// SPDX-License-Identifier: MIT
// The math and spectrum dialog's buttons: an OK stores the choice, closes the
// dialog, has the analysis compute and plot the math trace or the spectrum,
// and sets the main panel up for it as the active trace.
#include "shell/main.h"

#include "analysis/umath.h"
#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

namespace {

constexpr int kSpectrumMode = 16; // value of the math-mode display for the spectrum

// Controls that take the math colour while the math trace is active.
constexpr int kMathColoured[] = {
    MAIN_VERT_POSITION,  MAIN_HORIZ_POSITION, MAIN_VOLTDIV_KNOB,   MAIN_VOLTDIV_LIST,
    MAIN_PRODSCALE_KNOB, MAIN_PRODSCALE_LIST, MAIN_QUOTSCALE_KNOB, MAIN_QUOTSCALE_LIST,
    MAIN_TIMEDIV_KNOB,   MAIN_TIMEDIV_LIST,
};
// The spectrum has no product or quotient scale.
constexpr int kSpectrumColoured[] = {
    MAIN_VERT_POSITION, MAIN_HORIZ_POSITION, MAIN_VOLTDIV_KNOB,
    MAIN_VOLTDIV_LIST,  MAIN_TIMEDIV_KNOB,   MAIN_TIMEDIV_LIST,
};

void dim(int control, int dimmed) {
    SetCtrlAttribute(panelHandle, control, ATTR_DIMMED, dimmed);
}

void dim_channel_switches() {
    dim(MAIN_FILTER_CH1, 1);
    dim(MAIN_FILTER_CH2, 1);
    dim(MAIN_INVERT_CH1, 1);
    dim(MAIN_INVERT_CH2, 1);
}

// Knob and list of the scale pair that an operation shows.
void scale_pair(int operation, int& knob, int& list) {
    if (operation == 2) {
        knob = MAIN_PRODSCALE_KNOB;
        list = MAIN_PRODSCALE_LIST;
    } else if (operation == 3) {
        knob = MAIN_QUOTSCALE_KNOB;
        list = MAIN_QUOTSCALE_LIST;
    } else {
        knob = MAIN_VOLTDIV_KNOB;
        list = MAIN_VOLTDIV_LIST;
    }
}

} // namespace

int Ope_ok(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
           int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    math_flag = 1;
    fft_flag = 0;
    GetCtrlVal(mathHandle, MATH_SOURCE_A, &mchsts.signalA);
    GetCtrlVal(mathHandle, MATH_SOURCE_B, &mchsts.signalB);
    GetCtrlVal(mathHandle, MATH_OPERATION, &mchsts.opemode);
    const int mode = 4 * mchsts.opemode + 2 * mchsts.signalA + mchsts.signalB;
    ch1_act = 0;
    ch2_act = 0;
    DiscardPanel(mathHandle);

    math_operation(mchsts.opemode, mchsts.signalA, mchsts.signalB);

    dim_channel_switches();
    dim(MAIN_INVERT_MATH, 0);
    SetCtrlAttribute(panelHandle, MAIN_FFT_FDIV, ATTR_VISIBLE, 0);
    for (const int control : kMathColoured) {
        SetCtrlAttribute(panelHandle, control, ATTR_TEXT_COLOR, COLOR_MATH);
    }
    SetCtrlVal(panelHandle, MAIN_MATH_MODE, mode);
    // The computation may have moved or rescaled the math trace.
    SetCtrlVal(panelHandle, MAIN_VERT_POSITION, mchsts.position);
    int knob = 0;
    int list = 0;
    scale_pair(mchsts.opemode, knob, list);
    SetCtrlVal(panelHandle, knob, mchsts.voltdiv);
    SetCtrlVal(panelHandle, list, mchsts.voltdiv);
    // A fresh math result is never inverted.
    mchsts.convert_s = 0;
    SetCtrlVal(panelHandle, MAIN_INVERT_MATH, 0);
    SetCtrlVal(panelHandle, MAIN_INVERT_MATH_LED, 0);
    return 0;
}

int Ope_cancle(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        DiscardPanel(mathHandle);
    }
    return 0;
}

int Fft_ok(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
           int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    fft_flag = 1;
    math_flag = 0;
    ch1_act = 0;
    ch2_act = 0;
    GetCtrlVal(mathHandle, MATH_FFT_WINDOW, &fftsts.winmode);
    GetCtrlVal(mathHandle, MATH_FFT_SOURCE, &fftsts.signal);
    DiscardPanel(mathHandle);

    Fft_operation();

    // The spectrum cannot be inverted.
    dim_channel_switches();
    dim(MAIN_INVERT_MATH, 1);
    dim(MAIN_INVERT_MATH_LED, 1);
    SetCtrlAttribute(panelHandle, MAIN_FFT_FDIV, ATTR_VISIBLE, 1);
    for (const int control : kSpectrumColoured) {
        SetCtrlAttribute(panelHandle, control, ATTR_TEXT_COLOR, COLOR_MATH);
    }
    SetCtrlVal(panelHandle, MAIN_MATH_MODE, kSpectrumMode);
    SetCtrlVal(panelHandle, MAIN_VERT_POSITION, fftsts.position);
    SetCtrlVal(panelHandle, MAIN_VOLTDIV_KNOB, fftsts.voltdiv);
    SetCtrlVal(panelHandle, MAIN_VOLTDIV_LIST, fftsts.voltdiv);
    return 0;
}

int Fft_cancle(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        DiscardPanel(mathHandle);
    }
    return 0;
}
