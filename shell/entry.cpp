// SPDX-License-Identifier: MIT
// Process entry: brings the program up to its main panel, runs the event loop.
#include "app/app.h"
#include "common/common.h"
#include "platform/ui.h"

int main(int /*argc*/, char** argv) {
    if (app_Start(argv) < 0) {
        return -1;
    }
    RunUserInterface();
    DiscardPanel(panelHandle);
    return 0;
}
