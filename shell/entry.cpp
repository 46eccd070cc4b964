// SPDX-License-Identifier: MIT
// Process entry: brings up the run-time, registers every module's callbacks
// and the panels, shows the main panel and runs the event loop.
#include "analysis/filt.h"
#include "common/common.h"
#include "link/opendev.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "record/carve.h"
#include "remote/farcontrol.h"
#include "reports/reports.h"
#include "shell/main.h"

int main(int /*argc*/, char** argv) {
    if (InitCVIRTEEx(nullptr, argv, nullptr) == 0) {
        return -1;
    }
    shell_RegisterCallbacks();
    link_RegisterCallbacks();
    analysis_RegisterCallbacks();
    reports_RegisterCallbacks();
    remote_RegisterCallbacks();
    record_RegisterCallbacks();
    panels_Register();

    panelHandle = LoadPanel(0, PANEL_FILE, MainPanel);
    if (panelHandle < 0) {
        return -1;
    }
    DisplayPanel(panelHandle);
    RunUserInterface();
    DiscardPanel(panelHandle);
    return 0;
}
