// SPDX-License-Identifier: MIT
// Base fixture of the link tests: a fresh headless UI with the main panel
// loaded and shown, every global at its start value, the link's callbacks
// registered, the test doubles reset and the log kept quiet.
#pragma once

#include "common/common.h"
#include "link/opendev.h"
#include "link_fakes.h"
#include "main_panel.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/serial.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "shell/app.h"
#include "support/log_check.h"
#include "support/program_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linktest {

class LinkFixture : public testsupport::LogCheckedTest {
protected:
    void SetUp() override {
        serial_Reset();
        ASSERT_GT(testsupport::start_test_program(), 0);
        linkfake::reset();
    }
    void TearDown() override {
        uitest::verifyPopupsDone();
        app_ResetAll();
        serial_Reset();
    }

    int mainValue(int control) { return uitest::intValue(panelHandle, control); }
    int mainAttr(int control, int attribute) {
        return uitest::intAttribute(panelHandle, control, attribute);
    }
    void setMain(int control, int value) { SetCtrlVal(panelHandle, control, value); }

    // Texts of the message popups shown so far, in order.
    std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const uitest::PopupRecord& r : uitest::popupTranscript()) {
            texts.push_back(r.text);
        }
        return texts;
    }
};

} // namespace linktest
