// SPDX-License-Identifier: MIT
// The composition root: the one place that knows every module. It installs
// the hooks through which a lower module reaches a higher one, binds every
// module's callbacks and the panel file, puts every module back to its
// start-up state, and brings the program up to its main panel.
#pragma once

// Installs every hook, registers every module's callbacks and the panel file.
void app_RegisterAll();

// Puts every module's globals back to the values a fresh process starts with
// and installs the hooks again (a test may have replaced some). The UI layer
// (platform/) and its panels are left as they are, and so is panelHandle
// while it names a panel that is up: the program is then as a fresh start
// leaves it.
void app_ResetAll();

// Start-up of the program: initialises the UI layer, app_RegisterAll(), runs
// `beforeMainPanel` when one is given (the benchmark binds its own tick
// there), then loads and shows the main panel and keeps its handle in
// panelHandle. Returns the handle, or -1 when the UI layer or the panel did
// not come up.
int app_Start(char** argv, void (*beforeMainPanel)() = nullptr);
