// SPDX-License-Identifier: MIT
// The remote front panel (panel 3) and remote-mode entry and exit.
#pragma once

// Remote panel controls: the leave control (88) leaves remote mode.
int Respondfar(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
// Remote panel menu bar (item 4 closes the panel).
void Farmenu(int menuBar, int menuItem, void* callbackData, int panel);

// Binds the module's callbacks by name.
void remote_RegisterCallbacks();
