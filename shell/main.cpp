// SPDX-License-Identifier: MIT
// The quit button, the about panel's close button and the registration of
// the shell's callbacks.
#include "shell/main.h"

#include "common/common.h"
#include "link/opendev.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "record/carve.h"
#include "shell/shell_internal.h"

// Starts at the same 0.03 s floor that Fresh_TimeSet enforces; shell_ResetGlobals puts this value
// back.
float timereset = 0.03f;

bool confirm_exit() {
    if (ConfirmPopup("System Message", "Are you sure to exit the Communications Software?") !=
        VAL_YES) {
        // On no, nothing is changed and a held recording is left as it is.
        return false;
    }
    // A recording still held is offered for saving before the program ends.
    if (carve_data != nullptr) {
        StopCarve();
    }
    return true;
}

int QUIT(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, int /*eventData1*/,
         int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    if (!confirm_exit()) {
        return 0;
    }
    // The device switch and ring are read afresh here, so link_CloseAtQuit closes what the panel
    // shows now and not what an earlier menu pick stored.
    GetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, &DeviceStatus);
    GetCtrlVal(panelHandle, MAIN_DEVICE_RING, &CurrentDevice);
    // The timer is stopped before the link closes, so no later tick starts a transfer or a redraw
    // on it.
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
    link_CloseAtQuit(CurrentDevice, DeviceStatus);
    // This ends RunUserInterface in main, which then discards the main panel and returns 0.
    QuitUserInterface(0);
    return 0;
}

int CloseAbout(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    // Each pick of the about item loads a new panel, so each close discards the one it loaded.
    DiscardPanel(aboutHandle);
    return 0;
}

void shell_RegisterCallbacks() {
    // wavemenu is the one menu callback; every other name is bound as a control callback.
    RegisterCtrlCallback("QUIT", QUIT);
    RegisterCtrlCallback("CloseAbout", CloseAbout);
    RegisterCtrlCallback("Timerfresh", Timerfresh);
    RegisterMenuCallback("wavemenu", wavemenu);
    RegisterCtrlCallback("Fresh_TimeSet", Fresh_TimeSet);
    RegisterCtrlCallback("Fresh_ok", Fresh_ok);
    RegisterCtrlCallback("Fresh_cancle", Fresh_cancle);
    RegisterCtrlCallback("Ope_ok", Ope_ok);
    RegisterCtrlCallback("Ope_cancle", Ope_cancle);
    RegisterCtrlCallback("Fft_ok", Fft_ok);
    RegisterCtrlCallback("Fft_cancle", Fft_cancle);
    RegisterCtrlCallback("Channel1", Channel1);
    RegisterCtrlCallback("Channel2", Channel2);
    RegisterCtrlCallback("MathChannel", MathChannel);
    RegisterCtrlCallback("Position", Position);
    RegisterCtrlCallback("Horizontal", Horizontal);
    RegisterCtrlCallback("GetSample", GetSample);
    RegisterCtrlCallback("Convert", Convert);
    RegisterCtrlCallback("GetVolt", GetVolt);
    RegisterCtrlCallback("Filt", Filt);
}

void shell_ResetGlobals() { timereset = 0.03f; }
