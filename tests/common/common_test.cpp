// SPDX-License-Identifier: MIT
// Tests of the shared state: the reset to initial values, the scale tables'
// 1-2-5 sequences and anchors, and the probe-code helper.
#include "common/common.h"
#include "shell/app.h"
#include "support/log_check.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks that consecutive entries follow the 1-2-5 steps (x2, x2.5, x2 ...).
template <typename T, std::size_t N> void expect_125(const T (&table)[N], const char* name) {
    // Starts at 1 because each entry is compared with the one before it, so a table of one entry
    // passes without a check.
    for (std::size_t i = 1; i < N; ++i) {
        // Both sides are cast to double so that an integer table is not divided as integers, where
        // 5 / 2 would give 2 and hide a 2.5 step.
        const double ratio = static_cast<double>(table[i]) / static_cast<double>(table[i - 1]);
        // A step passes when the ratio lies within 1e-4 of 2 or of 2.5: 2 to 5 gives 2.5 and 5 to
        // 10 gives 2, while a ratio such as 3 fails that entry.
        const bool step = std::abs(ratio - 2.0) < 1e-4 || std::abs(ratio - 2.5) < 1e-4;
        EXPECT_TRUE(step) << name << "[" << i << "] / [" << i - 1 << "] = " << ratio;
    }
}

TEST(CommonTables, ScalesRunIn125Steps) {
    expect_125(voltvalue, "voltvalue");
    expect_125(basevalue, "basevalue");
    expect_125(mvv, "mvv");
}

TEST(CommonTables, Anchors) {
    struct Row {
        double actual;
        double expected;
        const char* why;
    };
    // Time/div codes start at -3, so each code is written as code + 3 to reach its basevalue
    // index; code 13, for example, is index 16.
    const Row rows[] = {
        {static_cast<double>(voltvalue[0]), 2, "volts/div code 0 is 2 mV"},
        {static_cast<double>(voltvalue[8]), 1000, "code 8 is 1 V"},
        {static_cast<double>(voltvalue[19]), 5000000, "code 19 is 5000 V"},
        {static_cast<double>(basevalue[-3 + 3]), 5, "time/div code -3 is 5 ns"},
        {static_cast<double>(basevalue[13 + 3]), 1e6, "time/div code 13 is 1 ms"},
        {static_cast<double>(basevalue[27 + 3]), 5e10, "time/div code 27 is 50 s"},
        {static_cast<double>(mvv[0]), 2e-6, "mvv starts at 2e-6"},
        {static_cast<double>(mvv[26]), 1000, "mvv index 26 is 1000"},
        {static_cast<double>(mvv[41]), 1e8, "mvv ends at 1e8"},
        {static_cast<double>(BaudRateNum[1]), 4800, "baud index 1 is 4800"},
        {static_cast<double>(BaudRateNum[11]), 256000, "last baud rate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The tolerance is relative, one millionth of the expected value: 5e4 for 5e10 and 2e-12
        // for 2e-6, so tiny and huge entries are judged alike.
        EXPECT_NEAR(row.actual, row.expected, row.expected * 1e-6);
    }
    // Copying the whole unit table checks its length and every entry in one comparison, and a
    // failure prints both lists.
    const std::vector<std::string> units(std::begin(unit), std::end(unit));
    EXPECT_EQ(units, (std::vector<std::string>{"mV", "V", "ns", "us", "ms", "s", "Hz", "KHz",
                                               "MHz"}));
}

TEST(CommonProbe, CodesOutsideTheTableCountAsX1) {
    struct Row {
        int code;
        int expectedCode;
        int expectedOffset;
    };
    // Codes 1 to 3 map to themselves, with an offset of three per step (1 gives 3, 3 gives 9); 4,
    // 255 and -1 fall outside the table and both helpers return 0, as for code 0.
    const Row rows[] = {
        {0, 0, 0}, {1, 1, 3}, {2, 2, 6}, {3, 3, 9}, {4, 0, 0}, {255, 0, 0}, {-1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("probe code " + std::to_string(row.code));
        EXPECT_EQ(probe_code(row.code), row.expectedCode);
        EXPECT_EQ(probe_offset(row.code), row.expectedOffset);
    }
}

class CommonReset : public testsupport::LogCheckedTest {
protected:
    // Resetting before and after each test keeps one test's changes to the shared globals from
    // reaching the next.
    void SetUp() override { app_ResetAll(); }
    void TearDown() override { app_ResetAll(); }
};

TEST_F(CommonReset, InitialValuesOfTheRecordsAndLinkState) {
    // total_dot 250 and start_addr -125 match the 250 points from -125 that the display tests
    // expect on a first plot.
    EXPECT_EQ(ch1sts.chnum, 3);
    EXPECT_EQ(ch1sts.voltdiv, 7);
    EXPECT_EQ(ch1sts.total_dot, 250);
    EXPECT_EQ(ch1sts.start_addr, -125);
    EXPECT_EQ(ch2sts.lenth, 0u);
    EXPECT_EQ(mchsts.opemode, 20);
    EXPECT_EQ(mchsts.chnum, 3);
    EXPECT_EQ(mchsts.total_dot, 250);
    EXPECT_EQ(mchsts.start_addr, -125);
    EXPECT_EQ(fftsts.start_addr, 0);
    EXPECT_EQ(CurrentDevice, DEVICE_USB);
    EXPECT_EQ(DeviceStatus, 2);
    EXPECT_EQ(arm_retvalue, -1);
    EXPECT_EQ(retStatus, 1);
    EXPECT_EQ(baudrate, 1);
    EXPECT_EQ(SpeedFlag, 3);
    EXPECT_EQ(FreshFlag, 1);
    EXPECT_STREQ(armip, "255.255.255.255");
}

TEST_F(CommonReset, ResetUndoesEveryKindOfChange) {
    // Each kind of state is changed here: record fields, far entries of the buffers, counters,
    // flags, handles and strings. A reset that skipped any kind would fail an expectation below.
    ch1sts.total_dot = 6000;
    ch2sts.fretop = 12.5;
    mchsts.opemode = 2;
    fftsts.winmode = 3;
    wave2[5999] = 1.0;
    Fresult[1023] = 2.0;
    buff2[32767] = 0xAA;
    FtransStatus[63] = 0x55;
    bmpface[BMPFACE_BYTES - 1] = 1;
    TotalPacknum = 314;
    G1_disp = M_disp = fft_flag = 1;
    CH2PlotHandle = 42;
    openstatus = 1;
    arm_retvalue = 0;
    socketfd = 9;
    std::memset(armip, 'x', sizeof(armip)); // no terminator left
    ComN = 4;
    SpeedFlag = 0xCC;
    FreshFlag = 0;
    carve_remb_flag = replay_ing_flag = 1;
    std::strcpy(pathname, "/tmp/a.dat");
    panelHandle = 5;
    tableHandle = 17;

    app_ResetAll();

    EXPECT_EQ(ch1sts.total_dot, 250);
    EXPECT_EQ(ch2sts.fretop, 0.0);
    EXPECT_EQ(mchsts.opemode, 20);
    EXPECT_EQ(fftsts.winmode, 0);
    EXPECT_EQ(wave2[5999], 0.0);
    EXPECT_EQ(Fresult[1023], 0.0);
    EXPECT_EQ(buff2[32767], 0);
    EXPECT_EQ(FtransStatus[63], 0);
    EXPECT_EQ(bmpface[BMPFACE_BYTES - 1], 0);
    EXPECT_EQ(TotalPacknum, 0);
    // The three flags were each set to 1 above; here they are checked together through their sum.
    EXPECT_EQ(G1_disp + M_disp + fft_flag, 0);
    EXPECT_EQ(CH2PlotHandle, 0);
    EXPECT_EQ(openstatus, 0);
    EXPECT_EQ(arm_retvalue, -1);
    EXPECT_EQ(socketfd, -1);
    // The whole buffer is compared, not just the text up to the terminator. The address is 15
    // characters plus a terminator, 16 bytes, so this holds only if sizeof(armip) is 16 and byte
    // 15 is 0 again after the memset.
    EXPECT_EQ(std::string(armip, sizeof(armip)), std::string("255.255.255.255\0", 16));
    EXPECT_EQ(ComN, 0);
    EXPECT_EQ(SpeedFlag, 3);
    EXPECT_EQ(FreshFlag, 1);
    EXPECT_EQ(carve_remb_flag + replay_ing_flag, 0);
    EXPECT_STREQ(pathname, "");
    EXPECT_EQ(panelHandle, 0);
    EXPECT_EQ(tableHandle, 0);
}

} // namespace
