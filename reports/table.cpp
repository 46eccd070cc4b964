// SPDX-License-Identifier: MIT
// Data table. Filling is a placeholder for now; the close button and the
// menu's close item close the panel.
#include "reports/table.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

void DataTable(int /*channel*/) {}

int CloseTable(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(tableHandle);
    return 0;
}

void Datamenu(int /*menuBar*/, int menuItem, void* /*callbackData*/, int /*panel*/) {
    if (menuItem == DATAMENU_CLOSE) {
        DiscardPanel(tableHandle);
    }
}
