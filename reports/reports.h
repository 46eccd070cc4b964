// SPDX-License-Identifier: MIT
// Registration and reset of the measurements and reports module.
#pragma once

// Binds the module's callbacks by name.
void reports_RegisterCallbacks();
// Puts the module's globals back to their initial values (tests).
void reports_ResetGlobals();
