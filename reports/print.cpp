// SPDX-License-Identifier: MIT
// Previews and prints. Drawing is a placeholder for now; the close button and
// the menu's close item close the preview.
#include "reports/print.h"

#include "common/common.h"
#include "panels/panels.h"
#include "platform/ui.h"

int Preview_Mode = 100;

void PrintWave() {}

void PrintFace() {}

int CloseFace(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
              int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(printHandle);
    return 0;
}

int ClosePrint(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
               int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    DiscardPanel(printHandle);
    return 0;
}

void printermenu(int /*menuBar*/, int menuItem, void* /*callbackData*/, int /*panel*/) {
    if (menuItem == PRINTERMENU_CLOSE) {
        DiscardPanel(printHandle);
    }
}
