// SPDX-License-Identifier: MIT
// A fresh main panel and fresh globals for every analysis test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "analysis/filt.h"
#include "common/common.h"
#include "display/bunshift.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "shell/app.h"
#include "seams.h"
#include "support/log_check.h"
#include "support/program_start.h"

namespace analysistest {

inline constexpr char kTitle[] = "System Message";

class AnalysisFixture : public testsupport::LogCheckedTest {
  protected:
    void SetUp() override {
        seams_reset();
        ASSERT_GT(testsupport::start_test_program(), 0);
    }
    void TearDown() override {
        uitest::verifyPopupsDone();
        seams_reset();
    }

    // Fresh globals and an empty graph on the panel already shown, for tests
    // that set up several cases in a row.
    static void clear_state() {
        app_ResetAll();
        seams_reset();
        DeleteGraphPlot(panelHandle, MAIN_GRAPH, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
    }

    static std::vector<uitest::PlotInfo> graph() { return uitest::plots(panelHandle, MAIN_GRAPH); }
    static int main_int(int ctrl) { return uitest::intValue(panelHandle, ctrl); }
    static int visible(int ctrl) { return uitest::intAttribute(panelHandle, ctrl, ATTR_VISIBLE); }
    static int dimmed(int panel, int ctrl) {
        return uitest::intAttribute(panel, ctrl, ATTR_DIMMED);
    }
};

} // namespace analysistest
