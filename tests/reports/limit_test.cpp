// SPDX-License-Identifier: MIT
// The limit test: the pass rule, the unit conversion of the re-check, and
// the flows through the limit panel and the periodic transfer.
#include "para_usb_fixture.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using namespace paratest;

// Pins para_passes(value, lower, upper) case by case. Both bounds are inclusive: 200 and 500 pass
// in 200..500. 500.00003F is the nearest float above 500, one step of about 3.05e-5, and it fails,
// so no relative slack is allowed at 500. Around a zero bound a small absolute slack shows: 5e-8
// and 9.9e-8 pass in 0..0, while 1e-7F and -1e-7F fail. Swapped bounds 1..0 reject 0.5, but 0
// passes in 5e-8..-5e-8 through the slack. NaN never passes.
TEST(PassRule, BoundsAndTolerance) {
    struct Case {
        float v, lower, upper;
        bool pass;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {200, 200, 500, true},
        {500, 200, 500, true},
        {500.00003F, 200, 500, false},
        {5e-8F, 0, 0, true},
        {-2e-7F, 0, 0, false},
        {1e-7F, 0, 0, false}, // the float lies above the double 1e-7
        {-1e-7F, 0, 0, false},
        {9.9e-8F, 0, 0, true},
        {0.5F, 1, 0, false},
        {0, 5e-8F, -5e-8F, true},
        {nan, 0, 0, false},
        {1.005F, 1.0F, 1.02F, true},
    };
    // The streamed value and bounds name the failing case, since the loop body is shared by every
    // row.
    for (const Case& c : cases) {
        EXPECT_EQ(para_passes(c.v, c.lower, c.upper), c.pass)
            << c.v << " in " << c.lower << ".." << c.upper;
    }
}

// Adds helpers for the limit panel flows on top of ParaTest: switching the transfer on, serving
// one tick, opening the limit panel, entering a test and reading verdict cells.
class Limit : public ParaTest {
  protected:
    // The panel on CH1, transfer on, USB at 0xCC.
    void transferOn(int ring = 0) {
        // The device switch must be on before the toggle is pressed, because with the device off
        // the press is refused with a popup and para_flag stays 0.
        setMain(MAIN_DEVICE_SWITCH, 1);
        openParaPanel(ring);
        ASSERT_TRUE(uitest::press(paraHandle, PARA_PERIODIC));
        ASSERT_EQ(para_flag, 1);
        useUsb();
    }
    // One timer tick serving `block`.
    void tickWith(const Bytes& block) {
        // The reply is queued before the tick so that the fetch made inside this tick receives
        // `block`.
        fakeusb::reply(block);
        ASSERT_TRUE(uitest::tick());
    }
    void openLimits() {
        ASSERT_TRUE(uitest::chooseMenu(paraHandle, PARAMENU_LIMITS));
        // The limit panel must be loaded and on top of the popup stack, so the later SetCtrlVal
        // and press calls reach it.
        ASSERT_GT(numericHandle, 0);
        ASSERT_EQ(uitest::popupStack().back(), numericHandle);
    }
    // The user sets a test on the open limit panel and presses OK.
    void setTest(int channel, int measurement, double lower, double upper) {
        // The channel is set with SetCtrlVal, which fires no callback, while the measurement ring
        // goes through operate so its callback runs and updates para_num.
        SetCtrlVal(numericHandle, NUMERIC_CHANNEL_RING, channel);
        ASSERT_TRUE(uitest::operate(numericHandle, NUMERIC_PARA_RING, measurement));
        SetCtrlVal(numericHandle, NUMERIC_BOM, lower);
        SetCtrlVal(numericHandle, NUMERIC_TOP, upper);
        ASSERT_TRUE(uitest::press(numericHandle, NUMERIC_OK));
    }
    // Verdicts sit in column 3, and rows are 1-based, so measurement 13 is row 14.
    std::string verdict(int table, int measurement) { return text(table, 3, measurement + 1); }
    // Every verdict cell of both tables but one.
    void expectNoVerdictBut(int table, int measurement) {
        for (int t : {PARA_TABLE_CH1, PARA_TABLE_CH2}) {
            for (int m = 0; m < PARA_MEASUREMENTS; ++m) {
                if (t != table || m != measurement) {
                    EXPECT_EQ(verdict(t, m), "") << "table " << t << ", measurement " << m;
                }
            }
        }
    }
};

TEST_F(Limit, RecheckConvertsTheLimitsToTheReportedUnit) {
    struct Case {
        const char* saved;
        const char* current;
        float lower, upper, value;
        const char* verdict;
    };
    const Case cases[] = {
        {"mV", "V", 100, 300, 0.3F, "Pass"}, // limits kept in double would fail
        {"MHz", "Hz", 1.5F, 2.5F, 1.5e6F, "Pass"},
        {"MHz", "Hz", 1.5F, 2.5F, 2500001.0F, "Fail"},
        {"ns", "s", 50, 80, 6e-8F, "Pass"},
        {"mV", "ms", 100, 300, 0.3F, "Fail"}, // distance 4: no conversion
        {"mV", "%", 100, 300, 0.3F, "Fail"},  // not a known unit: distance 9
        {"", "V", 0, 1, 0.5F, "Pass"},        // distance -8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.saved) + " -> " + c.current);
        freshRow();
        openParaPanel(0);
        numericHandle = 4242;
        para_num = 13;
        para_bomvalue = c.lower;
        para_topvalue = c.upper;
        // A size of 4 keeps at most three unit characters plus the terminator in each slot.
        std::snprintf(SaveUnit[13], 4, "%s", c.saved);
        std::snprintf(paraunit[13], 4, "%s", c.current);
        para[13] = c.value;
        // Three rounds, followed by the unchanged para_bomvalue and para_topvalue below, show that
        // each recheck converts working copies and leaves the stored limits alone, so repeated
        // ticks cannot compound the scale.
        for (int round = 0; round < 3; ++round) {
            recheck_limit();
        }
        EXPECT_EQ(verdict(PARA_TABLE_CH1, 13), c.verdict);
        EXPECT_EQ(para_bomvalue, c.lower);
        EXPECT_EQ(para_topvalue, c.upper);
        expectNoVerdictBut(PARA_TABLE_CH1, 13);
    }
}

TEST_F(Limit, ReopeningShowsTheLimitsAsEntered) {
    openParaPanel(0);
    // Vpp first reads 0.15 V, so the test below is entered while the saved unit is V.
    usbFetch(0, withRecord(g4Block(), 11, 0.15F, "V"));
    openLimits();
    setTest(0, 11, 100, 200); // entered while Vpp read "V"
    usbFetch(0, withRecord(g4Block(), 11, 150.0F, "mV"));
    EXPECT_EQ(verdict(PARA_TABLE_CH1, 11), "Fail") << "100..200 V is 1e5..2e5 mV";
    openLimits();
    EXPECT_EQ(uitest::doubleValue(numericHandle, NUMERIC_BOM), 100.0);
    EXPECT_EQ(uitest::doubleValue(numericHandle, NUMERIC_TOP), 200.0);
    EXPECT_EQ(uitest::intValue(numericHandle, NUMERIC_PARA_RING), 11);
    // The number fields keep 100 and 200 as typed, while both unit labels follow the current
    // reading's mV.
    EXPECT_EQ(uitest::textValue(numericHandle, NUMERIC_UNIT_1), "mV");
    EXPECT_EQ(uitest::textValue(numericHandle, NUMERIC_UNIT_2), "mV");
    ASSERT_TRUE(uitest::press(numericHandle, NUMERIC_CANCEL));
}

// Even a Cancel on the first opening leaves the recheck running on later ticks. With the default
// 0..0 limits, Frequency 1.0 fails on every tick.
TEST_F(Limit, CancelledFirstOpeningArmsTheRecheck) {
    transferOn();
    openLimits();
    const int limitPanel = numericHandle;
    ASSERT_TRUE(uitest::press(limitPanel, NUMERIC_CANCEL));
    EXPECT_FALSE(uitest::isLoaded(limitPanel));
    // numericHandle still holds the closed panel's handle after Cancel.
    EXPECT_EQ(numericHandle, limitPanel);
    for (int i = 0; i < 3; ++i) {
        // Clearing the cell before each tick proves that every tick writes the verdict anew
        // instead of leaving the first one in place.
        SetTableCellVal(paraHandle, PARA_TABLE_CH1, MakePoint(3, 1), "");
        tickWith(g4Block()); // Frequency 1.0 against 0..0
        EXPECT_EQ(verdict(PARA_TABLE_CH1, 0), "Fail");
    }
    expectNoVerdictBut(PARA_TABLE_CH1, 0);
}

// Cancel keeps the measurement chosen on the ring, because the ring callback already set para_num.
// It discards the limit typed into the field, so 7.0 never reaches para_bomvalue.
TEST_F(Limit, CancelKeepsTheMeasurementChosenOnTheRing) {
    openParaPanel(0);
    para_bomvalue = 1.5F;
    para_topvalue = 2.5F;
    openLimits();
    ASSERT_TRUE(uitest::operate(numericHandle, NUMERIC_PARA_RING, 5));
    SetCtrlVal(numericHandle, NUMERIC_BOM, 7.0);
    ASSERT_TRUE(uitest::press(numericHandle, NUMERIC_CANCEL));
    EXPECT_EQ(para_num, 5);
    EXPECT_EQ(para_bomvalue, 1.5F);
    EXPECT_EQ(para_topvalue, 2.5F);
}

// A test for CH2 while only CH1 is shown brings up the refusal popup. subCh and the lower limit
// are still stored, but two ticks write no verdict anywhere.
TEST_F(Limit, TestOfAChannelNotShownIsRefused) {
    transferOn(0);
    openLimits();
    uitest::expectPopup(
        uitest::expectMessage("System Message", "Please choose the channel displayed!"));
    setTest(1, 0, 0.5, 1.5);
    EXPECT_EQ(subCh, 1);
    EXPECT_EQ(para_bomvalue, 0.5F);
    tickWith(g4Block());
    tickWith(g4Block());
    expectNoVerdictBut(-1, -1);
}

TEST_F(Limit, ChannelTwoTestWithBothChannelsShown) {
    openParaPanel(2);
    // The CH1 fetch comes last, so the newest data is CH1's 100 %. The Pass below shows the
    // verdict uses CH2's own record.
    usbFetch(2, g4Block());
    usbFetch(1, withRecord(g4Block(), 7, 100.0F, "%"));
    openLimits();
    setTest(1, 7, 1.0, 1.5); // CH2's Vpre is 1.25
    EXPECT_EQ(verdict(PARA_TABLE_CH2, 7), "Pass");
    expectNoVerdictBut(PARA_TABLE_CH2, 7);
}

TEST_F(Limit, OkJudgesTheTestedChannelsOwnBlock) {
    openParaPanel(0);
    // The CH2 fetch is the later one, so para holds 5.0 V, which would fail 1.0..1.02. The Pass
    // shows OK reads the tested channel's own block.
    usbFetch(1, g4Block());                            // CH1 Vpp 1.005 V
    usbFetch(2, withRecord(g4Block(), 11, 5.0F, "V")); // CH2 Vpp 5.0 V, now in para
    openLimits();
    setTest(0, 11, 1.0, 1.02);
    EXPECT_EQ(verdict(PARA_TABLE_CH1, 11), "Pass");
}

// The unit is taken when the limit panel opens (mV), and the value changes to 0.3 V before OK. OK
// converts 100..300 mV to 0.1..0.3 V exactly as the recheck does, and the next tick after the cell
// is cleared agrees.
TEST_F(Limit, OkConvertsLikeTheRecheck) {
    transferOn(0);
    tickWith(withRecord(g4Block(), 13, 300.0F, "mV"));
    openLimits(); // units saved: Vtop in mV
    tickWith(withRecord(g4Block(), 13, 0.3F, "V"));
    setTest(0, 13, 100, 300);
    EXPECT_EQ(verdict(PARA_TABLE_CH1, 13), "Pass");
    SetTableCellVal(paraHandle, PARA_TABLE_CH1, MakePoint(3, 14), "");
    tickWith(withRecord(g4Block(), 13, 0.3F, "V"));
    EXPECT_EQ(verdict(PARA_TABLE_CH1, 13), "Pass");
}

// Entering a new test leaves the verdict of the previous measurement in its cell: Rise Time's Pass
// survives the Fall Time test.
TEST_F(Limit, AnOldVerdictStaysWhenTheTestChanges) {
    openParaPanel(0);
    usbFetch(0, g4Block());
    openLimits();
    setTest(0, 2, 35, 36); // Rise Time 35.2
    EXPECT_EQ(verdict(PARA_TABLE_CH1, 2), "Pass");
    openLimits();
    setTest(0, 3, 0, 1); // Fall Time 36
    EXPECT_EQ(verdict(PARA_TABLE_CH1, 3), "Fail");
    EXPECT_EQ(verdict(PARA_TABLE_CH1, 2), "Pass");
}

} // namespace
