// SPDX-License-Identifier: MIT
// The program's log during one test. Every line is kept for the test to read;
// an error-level line that the test did not declare fails it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// While one exists it is the log's sink. At its end (the fixture's, after
// TearDown) each error-level line that matches no declared fragment fails the
// running test, naming the line. One exists at a time.
class LogCheck {
  public:
    LogCheck();
    ~LogCheck();
    LogCheck(const LogCheck&) = delete;
    LogCheck& operator=(const LogCheck&) = delete;

    // Declares that error-level lines containing `fragment` may come.
    void expectError(std::string fragment);
    // Every line so far as "prefix: message", error-level ones included.
    std::vector<std::string> lines() const;
    // The warning-level lines so far, as lines() writes them: a test that
    // provokes a warning finds it here.
    std::vector<std::string> warnings() const;
    // The error-level lines so far that no declared fragment matches.
    std::vector<std::string> unexpectedErrors() const;
    // Forgets the lines and the declarations (a table test's next row).
    void clear();
};

// Base of every fixture that runs program code: the test's log is checked.
class LogCheckedTest : public ::testing::Test {
  protected:
    LogCheck log_;
};

// The check that exists now; a test declares the errors it provokes through
// it: testsupport::log_check().expectError("COM1 failed").
LogCheck& log_check();

} // namespace testsupport
