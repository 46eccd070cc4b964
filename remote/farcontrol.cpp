// SPDX-License-Identifier: MIT
// Remote front panel. Key codes are not sent yet; the leave control and the
// menu's close item stop the timer, close the panel and clear the
// screen-transmission switch and the remote lamp.
#include "remote/farcontrol.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

namespace {

void leave_remote_panel() {
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
    DiscardPanel(farHandle);
    SetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, 0);
    SetCtrlVal(panelHandle, MAIN_REMOTE_LED, 0);
}

} // namespace

int Respondfar(int /*panel*/, int control, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    if (control == FAR_EXIT) {
        leave_remote_panel();
    }
    return 0;
}

void Farmenu(int /*menuBar*/, int menuItem, void* /*callbackData*/, int /*panel*/) {
    if (menuItem == FARMENU_CLOSE) {
        leave_remote_panel();
    }
}

void remote_RegisterCallbacks() {
    RegisterCtrlCallback("Respondfar", Respondfar);
    RegisterMenuCallback("Farmenu", Farmenu);
}
