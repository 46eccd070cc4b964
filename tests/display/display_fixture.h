// SPDX-License-Identifier: MIT
// What the display tests share: a fixture that resets the modules the display
// touches and shows the main panel, and read-back helpers for the graph.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "common/common.h"
#include "display/bunshift.h"
#include "panels/panels.h"
#include "platform/ui.h"
#include "platform/ui_test.h"

namespace displaytest {

class DisplayFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        uitest::resetUi(uitest::Registry::Clear);
        common_ResetGlobals();
        display_ResetGlobals();
        panels_Register();
        panelHandle = LoadPanel(0, PANEL_FILE, MainPanel);
        ASSERT_GT(panelHandle, 0);
        ASSERT_EQ(DisplayPanel(panelHandle), 0);
    }

    void TearDown() override { uitest::verifyPopupsDone(); }

    static std::vector<uitest::PlotInfo> graph() { return uitest::plots(panelHandle, MAIN_GRAPH); }
    // The plot with this handle, or an empty record (handle 0) when none.
    static uitest::PlotInfo plot(int handle) {
        for (const uitest::PlotInfo& p : graph()) {
            if (p.handle == handle) {
                return p;
            }
        }
        return {};
    }
};

} // namespace displaytest
