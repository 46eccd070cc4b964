// SPDX-License-Identifier: MIT
// Run-time initialisation.
#include "platform/ui/model.h"

int InitCVIRTEEx(void* /*module*/, char** /*argv*/, void* /*reserved*/) {
    return kelvra::ui::headless() ? 1 : 0;
}
