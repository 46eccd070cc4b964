// SPDX-License-Identifier: MIT
// The log check that every fixture carries: an error-level line the test did
// not declare fails it; declared errors and lower levels do not.
#include "support/log_check.h"

#include "platform/log.h"
#include "platform/serial.h"

#include <gtest/gtest-spi.h>

namespace {

TEST(LogCheck, AnErrorTheTestDidNotDeclareFailsIt) {
    // COM9 does not exist: the serial layer logs an error-level line.
    EXPECT_NONFATAL_FAILURE(
        {
            testsupport::LogCheck check;
            EXPECT_EQ(OpenComConfig(9, "COM9", 9600, 0, 8, 1, 512, 512), RS232_INVALID_PORT);
        },
        "the program logged an error the test did not expect: serial: COM port 9 does not exist");
}

TEST(LogCheck, DeclaredErrorsAndLowerLevelsPass) {
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        testsupport::LogCheck check;
        testsupport::log_check().expectError("COM port 9 does not exist");
        OpenComConfig(9, "COM9", 9600, 0, 8, 1, 512, 512);
        LogWrite(LogLevel::Warn, "probe", "a warning");
        // The warning shows only at the levels KELVRA_LOG lets through; the
        // error always does.
        const std::vector<std::string> lines = check.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "serial: COM port 9 does not exist (ports 1 to 4)");
        EXPECT_EQ(check.warnings(), LogEnabled(LogLevel::Warn)
                                        ? std::vector<std::string>{"probe: a warning"}
                                        : std::vector<std::string>{});
        EXPECT_TRUE(check.unexpectedErrors().empty());
    }
    EXPECT_EQ(results.size(), 0);
}

} // namespace
