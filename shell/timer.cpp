// SPDX-License-Identifier: MIT
// The refresh timer's tick, which runs at most one periodic job per tick or
// else redraws the shown traces, and the refresh-interval dialog.
#include "shell/main.h"


#include "acquisition/usbtrans.h"
#include "common/common.h"
#include "display/trace.h"
#include "panels/panels.h"
#include "platform/delay.h"
#include "platform/ui.h"
#include "record/carve.h"
#include "remote/interface.h"
#include "reports/para.h"

namespace {

constexpr double kReplayPause = 0.08; // seconds after each replay step
constexpr float kMinimumInterval = 0.03f;
constexpr double kIntervalThreshold = 0.029999; // a typed 0.03 is stored just below 0.03

// Draws the shown traces again on a cleared graph.
void redraw() {
    DeleteGraphPlot(panelHandle, MAIN_GRAPH, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    if (G1_disp) {
        PlotTrace(wave1, ch1sts.total_dot, WAVE_POINTS, ch1sts.start_addr, COLOR_CH1,
                   &CH1PlotHandle);
    }
    if (G2_disp) {
        PlotTrace(wave2, ch2sts.total_dot, WAVE_POINTS, ch2sts.start_addr, COLOR_CH2,
                   &CH2PlotHandle);
    }
    if (M_disp) {
        if (fft_flag) {
            PlotTrace(Fresult, static_cast<int>(FRESULT_POINTS), FRESULT_POINTS,
                       fftsts.start_addr, COLOR_MATH, &MPlotHandle);
        } else {
            PlotTrace(mwave, mchsts.total_dot, MWAVE_POINTS, mchsts.start_addr, COLOR_MATH,
                       &MPlotHandle);
        }
    }
}

} // namespace

int Timerfresh(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_TIMER_TICK) {
        return 0;
    }
    int tranData = 0;
    int device = 0;
    int tranFace = 0;
    GetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, &tranData);
    GetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, &device);
    GetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, &tranFace);

    if (tranData && !tranFace) {
        // The plotting of the new frame sets the flags again for what it draws.
        G1_disp = 0;
        G2_disp = 0;
        FtransferData();
    } else if (tranFace && !tranData) {
        transferInterface();
    } else if (para_flag && !tranData && !tranFace && device) {
        USBTransPara(0);
        TransPara_first = 1;
    } else if (replay_ing_flag) {
        WaveReplay(replay_data);
        Delay(kReplayPause);
    } else {
        redraw();
    }
    return 0;
}

int Fresh_TimeSet(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                  int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    GetCtrlVal(freshHandle, FRESH_TIME, &timereset);
    if (timereset < kIntervalThreshold) {
        timereset = kMinimumInterval;
        SetCtrlVal(freshHandle, FRESH_TIME, static_cast<double>(kMinimumInterval));
        MessagePopup("System Message", "Lower than the Minimum!");
    }
    return 0;
}

int Fresh_ok(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
             int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(freshHandle);
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_INTERVAL, static_cast<double>(timereset));
    SetCtrlVal(panelHandle, MAIN_FRESH_MODE, 1);
    SetCtrlAttribute(panelHandle, MAIN_FRESH_TIME, ATTR_DIMMED, 0);
    SetCtrlVal(panelHandle, MAIN_FRESH_TIME, static_cast<double>(timereset));
    return 0;
}

int Fresh_cancle(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                 int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(freshHandle);
    return 0;
}
