// SPDX-License-Identifier: MIT
// The one start-up of the program for the tests, the fuzz targets and the
// benchmark, over the composition root (shell/app.h).
#pragma once

#include "platform/ui_test.h"

namespace testsupport {

// Every module's globals reset (app_ResetAll), then the program's own start
// (app_Start with `argv`, which may be null): hooks and callbacks registered,
// `beforeMainPanel` run when given, the main panel loaded and shown. Returns
// the main panel's handle, which panelHandle holds too, or -1. The UI layer
// is the caller's to prepare: a test empties it first (start_test_program).
int start_program(char** argv = nullptr, void (*beforeMainPanel)() = nullptr);

// A fixture's start: the headless UI emptied, its registered callbacks and
// panel files too, then start_program.
inline int start_test_program(void (*beforeMainPanel)() = nullptr) {
    uitest::resetUi(uitest::Registry::Clear);
    return start_program(nullptr, beforeMainPanel);
}

} // namespace testsupport
