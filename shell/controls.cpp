// SPDX-License-Identifier: MIT
// The main panel's trace selection buttons, position controls, time/div pair
// and invert switches: each keeps its pair in step and hands the work to the
// trace display control.
#include "shell/main.h"

#include "common/common.h"
#include "display/bunshift.h"
#include "display/chshift.h"
#include "panels/panels.h"
#include "platform/ui.h"

int Channel1(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
             int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        Channel1_disp();
    }
    return 0;
}

int Channel2(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
             int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        Channel2_disp();
    }
    return 0;
}

int MathChannel(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        Mathchannel_disp();
    }
    return 0;
}

int Position(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
             int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        Vertical_move();
    }
    return 0;
}

int Horizontal(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        Horizontal_move();
    }
    return 0;
}

int GetSample(int /*panel*/, int control, int event, void* /*callbackData*/, int /*eventData1*/,
              int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    const bool knob = control == MAIN_TIMEDIV_KNOB;
    int code = 0;
    GetCtrlVal(panelHandle, knob ? MAIN_TIMEDIV_KNOB : MAIN_TIMEDIV_LIST, &code);
    SetCtrlVal(panelHandle, knob ? MAIN_TIMEDIV_LIST : MAIN_TIMEDIV_KNOB, code);
    Base_shift(code);
    return 0;
}

int Convert(int /*panel*/, int control, int event, void* /*callbackData*/, int /*eventData1*/,
            int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    // The active trace decides which switch counts: CH1, else CH2, else the
    // math trace while it is shown.
    int active = 0;
    int led = 0;
    if (ch1_act) {
        active = MAIN_INVERT_CH1;
        led = MAIN_INVERT_CH1_LED;
    } else if (ch2_act) {
        active = MAIN_INVERT_CH2;
        led = MAIN_INVERT_CH2_LED;
    } else if (M_disp) {
        active = MAIN_INVERT_MATH;
        led = MAIN_INVERT_MATH_LED;
    }
    if (control != active) {
        // A switch of a trace that is not active must not invert the active
        // one: it goes back to its own trace's state.
        const int own = control == MAIN_INVERT_CH1   ? ch1sts.convert_s
                        : control == MAIN_INVERT_CH2 ? ch2sts.convert_s
                                                     : mchsts.convert_s;
        SetCtrlVal(panelHandle, control, own);
        return 0;
    }
    int value = 0;
    GetCtrlVal(panelHandle, active, &value);
    SetCtrlVal(panelHandle, led, value);
    Convert_shift(value);
    return 0;
}
