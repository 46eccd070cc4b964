// SPDX-License-Identifier: MIT
// Base of the fixtures whose table tests run each row from a fresh program.
#pragma once

#include "support/log_check.h"

class FreshRows : public testsupport::LogCheckedTest {
  protected:
    // Starts the next row as a new test starts: the fixture's TearDown checks
    // and releases what the row before left, its SetUp resets every module
    // and shows the main panel again. The test's own TearDown ends the last row.
    void freshRow() {
        TearDown();
        SetUp();
    }
};
