// SPDX-License-Identifier: MIT
// Registration and reset of the measurements and reports module.
#include "reports/reports.h"

#include "platform/ui.h"
#include "reports/para.h"
#include "reports/print.h"
#include "reports/table.h"

// Binds each callback to the name a panel or menu file uses for it: the measurement panel's, the
// data table's, and the screen-image and waveform previews' close buttons and menu.
void reports_RegisterCallbacks() {
    RegisterCtrlCallback("ClosePara", ClosePara);
    RegisterMenuCallback("Paramenu", Paramenu);
    RegisterCtrlCallback("ParaDetect", ParaDetect);
    RegisterCtrlCallback("ParaChSelect", ParaChSelect);
    RegisterCtrlCallback("TransPara", TransPara);
    RegisterCtrlCallback("ParaSelect", ParaSelect);
    RegisterCtrlCallback("CloseTable", CloseTable);
    RegisterMenuCallback("Datamenu", Datamenu);
    RegisterCtrlCallback("DataCH_select", DataCH_select);
    RegisterCtrlCallback("CloseFace", CloseFace);
    RegisterCtrlCallback("ClosePrint", ClosePrint);
    RegisterMenuCallback("printermenu", printermenu);
}

void reports_ResetGlobals() {
    para_ResetGlobals();
    // 100 is PREVIEW_CHOOSE, so the waveform page takes its mode from the traces shown on the main
    // graph until the preview's menu picks one.
    Preview_Mode = 100;
}
