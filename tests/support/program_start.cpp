// SPDX-License-Identifier: MIT
#include "support/program_start.h"

#include "shell/app.h"

namespace testsupport {

int start_program(char** argv, void (*beforeMainPanel)()) {
    // Resetting first means a second start in one process begins from the same globals as the
    // first.
    app_ResetAll();
    return app_Start(argv, beforeMainPanel);
}

} // namespace testsupport
