// SPDX-License-Identifier: MIT
// Process entry: brings the program up to its main panel, runs the event loop.
#include "common/common.h"
#include "platform/ui.h"
#include "shell/app.h"

int main(int /*argc*/, char** argv) {
    if (app_Start(argv) < 0) {
        return -1;
    }
    RunUserInterface();
    DiscardPanel(panelHandle);
    return 0;
}
