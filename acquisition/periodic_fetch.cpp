// SPDX-License-Identifier: MIT
// The lost-instrument rule of the periodic fetches on LAN and USB.
#include "acquisition/periodic_fetch.h"

#include "common/common.h"
#include "link/opendev.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/ui.h"

#define LOG_PREFIX "periodic"

namespace {

int g_failures = 0;

// The end of a transfer whose instrument went away, in the order GPIB's block
// read ends a lost connection, then the link closed as a switched-off device
// leaves it.
void endLostTransfer(int link) {
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 0);
    SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 0);
    SetCtrlVal(panelHandle, MAIN_TRANSFER_LED, 0);
    SetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, 0);
    SetCtrlVal(panelHandle, MAIN_LINK_LED, 0);
    // Paused, not discarded: the frames recorded so far stay in the buffer,
    // and stopping the recording later still offers to save them.
    carve_ing_flag = 0;
    MessagePopup("System Message", "Error in connection!\nPlease turn off Kelvra then check it!");
    link_Release(link);
    DeviceStatus = 0;
    TranDataStatus = 0;
}

} // namespace

bool note_periodic_fetch(bool stored) {
    if (CurrentDevice != DEVICE_LAN && CurrentDevice != DEVICE_USB) {
        return false;
    }
    if (stored) {
        g_failures = 0;
        return false;
    }
    ++g_failures;
    if (g_failures < PERIODIC_FETCH_LOST_AFTER) {
        log_warn("periodic fetch stored nothing (%d in a row)", g_failures);
        return false;
    }
    log_err("instrument lost on link %d: %d periodic fetches in a row stored nothing",
            CurrentDevice, g_failures);
    endLostTransfer(CurrentDevice);
    return true;
}

void reset_periodic_fetch_count(void) {
    g_failures = 0;
}

int periodic_fetch_failures(void) {
    return g_failures;
}

void periodic_fetch_ResetGlobals(void) {
    g_failures = 0;
}
