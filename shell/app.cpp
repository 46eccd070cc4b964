// SPDX-License-Identifier: MIT
#include "shell/app.h"

#include "acquisition/periodic_fetch.h"
#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "analysis/display_calls.h"
#include "analysis/filt.h"
#include "common/common.h"
#include "display/bunshift.h"
#include "display/cursor.h"
#include "display/trace.h"
#include "link/opendev.h"
#include "link/transfers.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "record/carve.h"
#include "remote/farcontrol.h"
#include "remote/interface.h"
#include "reports/reports.h"
#include "shell/main.h"

namespace {

// A function rather than a copied value, so the analysis hook reads base_delta as it stands at
// each call.
int displayBaseDelta() { return base_delta; }

// Every hook of a lower module gets the higher module's function.
void connectAll() {
    // The link module reaches the fetch, display and recording functions of higher modules only
    // through these hooks.
    link_SetTransfers(LinkTransfers{
        .fetchFrame = FtransFunction,
        .fetchRecord = StransferData,
        .fetchScreenFrame = InsertData,
        .showNoChannel = NoChannelProcess,
        .showRecord = WaveDataProcess,
        .newFetchRun = reset_periodic_fetch_count,
        .startRecording = StartCarve,
        .stopRecording = StopCarve,
    });
    usbtrans_SetFrameRecorder(WaveCarve);
    wprocess_SetRecordTransfer(StransferData);
    analysis_SetDisplay(AnalysisDisplay{
        .replot = ReplotTrace,
        .markers = cursor_generate,
        .timeBase = Base_shift,
        .timeBaseDelta = displayBaseDelta,
    });
}

} // namespace

void app_RegisterAll() {
    connectAll();
    shell_RegisterCallbacks();
    link_RegisterCallbacks();
    analysis_RegisterCallbacks();
    reports_RegisterCallbacks();
    remote_RegisterCallbacks();
    record_RegisterCallbacks();
    panels_Register();
}

void app_ResetAll() {
    // A main panel that is up stays up, so its handle stays, as after a
    // fresh start; without one panelHandle is 0, as in a fresh process.
    const int mainPanel = panelHandle;
    int width = 0;
    // A zero return from the width query serves as proof that the handle still names a loaded
    // panel.
    const bool mainPanelUp = mainPanel > 0 && GetPanelAttribute(mainPanel, ATTR_WIDTH, &width) == 0;
    // This reset leaves panelHandle at 0, so a main panel that was up gets its handle back just
    // after.
    common_ResetGlobals();
    if (mainPanelUp) {
        panelHandle = mainPanel;
    }
    link_ResetGlobals();
    wprocess_ResetGlobals();
    usbtrans_ResetGlobals();
    periodic_fetch_ResetGlobals();
    display_ResetGlobals();
    analysis_ResetGlobals();
    record_ResetGlobals();
    reports_ResetGlobals();
    remote_ResetGlobals();
    shell_ResetGlobals();
    // Runs after every module's reset, so the hooks in place afterwards are the ones connectAll
    // installs.
    connectAll();
}

int app_Start(char** argv, void (*beforeMainPanel)()) {
    if (InitCVIRTEEx(nullptr, argv, nullptr) == 0) {
        return -1;
    }
    // Callbacks are registered before LoadPanel so that the panel file can bind its controls to
    // them by name as it loads.
    app_RegisterAll();
    if (beforeMainPanel != nullptr) {
        beforeMainPanel();
    }
    panelHandle = LoadPanel(0, PANEL_FILE, MainPanel);
    // On failure panelHandle keeps the negative value from LoadPanel and no panel is shown.
    if (panelHandle < 0) {
        return -1;
    }
    DisplayPanel(panelHandle);
    return panelHandle;
}
