// SPDX-License-Identifier: MIT
#include "analysis/display_calls.h"

namespace {
AnalysisDisplay g_display{};
} // namespace

void analysis_SetDisplay(const AnalysisDisplay& display) { g_display = display; }

const AnalysisDisplay& analysis_Display() { return g_display; }
