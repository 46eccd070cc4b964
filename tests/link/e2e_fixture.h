// SPDX-License-Identifier: MIT
// Base fixture of the end-to-end USB tests: as the link tests' fixture, but
// with the real acquisition in place of the recording doubles.
#pragma once

#include "main_panel.h"
#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "common/common.h"
#include "link/opendev.h"
#include "panels/panels.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "shell/app.h"
#include "support/log_check.h"
#include "support/program_start.h"

#include <gtest/gtest.h>

namespace linktest {


class EndToEndFixture : public testsupport::LogCheckedTest {
  protected:
    void SetUp() override {
        ASSERT_GT(testsupport::start_test_program(), 0);
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_USB);
    }
    void TearDown() override {
        uitest::verifyPopupsDone();
        app_ResetAll();
    }

    int mainValue(int control) { return uitest::intValue(panelHandle, control); }
    int mainAttr(int control, int attribute) {
        return uitest::intAttribute(panelHandle, control, attribute);
    }
    void setMain(int control, int value) { SetCtrlVal(panelHandle, control, value); }
};

} // namespace linktest
