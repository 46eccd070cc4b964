// SPDX-License-Identifier: MIT
// The filter dialog driven as a user drives it: the main panel's filter
// switch opens it, the cut-off entries are typed into, OK and Cancel close it.
#include <gtest/gtest.h>

#include <string>

#include "analysis/filt.h"
#include "fixture.h"
#include "shell/main.h"

namespace {

using analysistest::AnalysisFixture;
using analysistest::kTitle;

// Absolute tolerance for values the dialog shows and stores. The time-base table below uses a
// relative tolerance instead.
constexpr double kTol = 1e-9;
// Text of the popup raised when a typed cut-off, or the pair on OK, is refused. It is compared
// verbatim.
constexpr char kLimit[] = "Beyond the limit!\nSetup once more!";

class DialogTest : public AnalysisFixture {
  protected:
    // Each test starts with data received, CH1 as the only active channel and a constant trace of
    // 30, so any filtering shows as wave1[100] leaving 30.
    void SetUp() override {
        AnalysisFixture::SetUp();
        // receive_flag 1 marks data present. OkWithoutDataStoresButDoesNotFilter clears it after
        // opening to show that the dialog then stores its choice but leaves the trace alone.
        receive_flag = 1;
        ch1sts.chnum = 2;
        ch2sts.chnum = 2;
        // Code 13 gives the limits in the first row of LimitsFollowTheTimeBase: 12499.5 and 125,
        // with the fallback 6312.25 between them.
        ch1sts.timediv = 13;
        ch2sts.timediv = 13;
        ch1sts.total_dot = 250;
        ch1sts.position = 10;
        ch1sts.start_addr = -125;
        // Fills every element of wave1, not only the 250 points of the trace.
        for (double& v : wave1) {
            v = 30;
        }
        ch1_act = 1;
    }

    // Turns the active channel's filter switch on, which opens the dialog.
    static void open(int filterSwitch = MAIN_FILTER_CH1) {
        // Clearing the switch first makes the press a change to on, whatever an earlier step left
        // there.
        SetCtrlVal(panelHandle, filterSwitch, 0);
        ASSERT_TRUE(uitest::press(panelHandle, filterSwitch));
        ASSERT_TRUE(uitest::isShown(filtHandle));
    }
    static double value(int ctrl) { return uitest::doubleValue(filtHandle, ctrl); }
    static double attr(int ctrl, int attribute) {
        return uitest::doubleAttribute(filtHandle, ctrl, attribute);
    }
    static void set_mode(int mode) {
        ASSERT_TRUE(uitest::operate(filtHandle, FILT_MODE_RING, mode));
    }
    // Compares the four flags one by one. mode_kept is shared state that the dialog rewrites when
    // it opens in low pass and when the mode ring turns.
    static void expect_kept(FilterModeKept want) {
        EXPECT_EQ(mode_kept.Low, want.Low);
        EXPECT_EQ(mode_kept.Hight, want.Hight);
        EXPECT_EQ(mode_kept.Band, want.Band);
        EXPECT_EQ(mode_kept.Hold, want.Hold);
    }
};

TEST_F(DialogTest, LimitsFollowTheTimeBase) {
    struct Row {
        int code;
        double maximum, minimum, fallback;
    };
    // Each fallback is the midpoint of its limits, for example (12499.5 + 125) / 2 = 6312.25 and
    // (12 + 0.125) / 2 = 6.0625.
    const Row rows[] = {
        {13, 12499.5, 125, 6312.25},
        {4, 12499999.5, 125000, 6312499.75},
        {22, 12, 0.125, 6.0625},
        {26, 0.125, 0.00625, 0.065625},
        {27, 0.25000000512, 0.0025000000512, 0.12625000258560004},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        ch1sts.timediv = r.code;
        // A stored cut-off of 0 is never kept, so opening replaces it with the fallback and also
        // writes that fallback into fretop.
        ch1sts.fretop = 0;
        open();
        // The tolerance is relative because the maxima range from 0.125 to about 1.25e7.
        const double tol = r.maximum * 1e-12;
        EXPECT_NEAR(value(FILT_UPPER_MAX), r.maximum, tol);
        EXPECT_NEAR(attr(FILT_UPPER, ATTR_MAX_VALUE), r.maximum, tol);
        EXPECT_NEAR(value(FILT_UPPER_MIN), r.minimum, tol);
        EXPECT_NEAR(attr(FILT_UPPER, ATTR_MIN_VALUE), r.minimum, tol);
        EXPECT_NEAR(attr(FILT_UPPER, ATTR_DFLT_VALUE), r.fallback, tol);
        EXPECT_NEAR(value(FILT_UPPER), r.fallback, tol);
        EXPECT_NEAR(ch1sts.fretop, r.fallback, tol);
        // Cancel closes the dialog, so the next row opens it afresh.
        ASSERT_TRUE(uitest::press(filtHandle, FILT_CANCEL));
    }
}

TEST_F(DialogTest, LowPassOpensWithItsControlsAndDefault) {
    open();
    // In low-pass mode only the upper cut-off and its limit displays are live, and the lower group
    // is dimmed.
    for (int c : {FILT_UPPER, FILT_UPPER_MAX, FILT_UPPER_MIN}) {
        EXPECT_EQ(dimmed(filtHandle, c), 0) << c;
    }
    for (int c : {FILT_LOWER, FILT_LOWER_MAX, FILT_LOWER_MIN}) {
        EXPECT_EQ(dimmed(filtHandle, c), 1) << c;
    }
    EXPECT_NEAR(ch1sts.fretop, 6312.25, kTol);
    expect_kept({1, 0, 0, 0});
}

// A stored value survives only if it lies strictly inside the limits and the kept mode is low
// pass. So 5000 stays, while 125 (equal to the minimum) and 0 fall back to 6312.25, and 5000 also
// falls back when another mode was kept.
TEST_F(DialogTest, StoredUpperCutOffIsKeptOnlyInsideTheLimits) {
    struct Row {
        double stored;
        int low;
        double shown;
    };
    const Row rows[] = {{5000, 1, 5000}, {125, 1, 6312.25}, {0, 1, 6312.25}, {5000, 0, 6312.25}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        ch1sts.fretop = r.stored;
        mode_kept = {r.low, 0, 0, 0};
        open();
        EXPECT_NEAR(value(FILT_UPPER), r.shown, kTol);
        EXPECT_NEAR(ch1sts.fretop, r.shown, kTol);
        ASSERT_TRUE(uitest::press(filtHandle, FILT_CANCEL));
    }
}

TEST_F(DialogTest, BandModesBoundEachCutOffByTheOther) {
    open();
    // Ring value 2 sets the Band flag and fills both edges with the fallback, so each starts at
    // 6312.25.
    set_mode(2);
    EXPECT_EQ(ch1sts.filtM, 2);
    for (int c :
         {FILT_UPPER, FILT_UPPER_MAX, FILT_UPPER_MIN, FILT_LOWER, FILT_LOWER_MAX, FILT_LOWER_MIN}) {
        EXPECT_EQ(dimmed(filtHandle, c), 0) << c;
    }
    // Each edge bounds the other: the upper minimum shows the lower value and the lower maximum
    // shows the upper value, while the outer bounds stay 12499.5 and 125.
    EXPECT_NEAR(value(FILT_UPPER_MAX), 12499.5, kTol);
    EXPECT_NEAR(value(FILT_UPPER_MIN), 6312.25, kTol);
    EXPECT_NEAR(value(FILT_LOWER_MAX), 6312.25, kTol);
    EXPECT_NEAR(value(FILT_LOWER_MIN), 125, kTol);
    EXPECT_NEAR(value(FILT_UPPER), 6312.25, kTol);
    EXPECT_NEAR(value(FILT_LOWER), 6312.25, kTol);
    EXPECT_NEAR(ch1sts.fretop, 6312.25, kTol);
    EXPECT_NEAR(ch1sts.frebom, 6312.25, kTol);
    expect_kept({0, 0, 1, 0});

    // Typing 7000 raises the lower edge's maximum to 7000. The upper entry's minimum and default
    // follow the lower value, which is still 6312.25.
    ASSERT_TRUE(uitest::operate(filtHandle, FILT_UPPER, 7000.0));
    EXPECT_NEAR(attr(FILT_UPPER, ATTR_MIN_VALUE), 6312.25, kTol);
    EXPECT_NEAR(attr(FILT_UPPER, ATTR_DFLT_VALUE), 6312.25, kTol);
    EXPECT_NEAR(value(FILT_LOWER_MAX), 7000, kTol);
    // Typing 3000 for the lower edge then lowers the upper minimum to 3000.
    ASSERT_TRUE(uitest::operate(filtHandle, FILT_LOWER, 3000.0));
    EXPECT_NEAR(attr(FILT_LOWER, ATTR_MAX_VALUE), 7000, kTol);
    EXPECT_NEAR(attr(FILT_LOWER, ATTR_DFLT_VALUE), 7000, kTol);
    EXPECT_NEAR(value(FILT_UPPER_MIN), 3000, kTol);
    // Accepted values are stored only by OK.
    EXPECT_NEAR(ch1sts.fretop, 6312.25, kTol);

    // OK stores both edges and, because data is present, filters the trace and lights the channel
    // LED.
    ASSERT_TRUE(uitest::press(filtHandle, FILT_OK));
    EXPECT_EQ(ch1sts.filtM, 2);
    EXPECT_NEAR(ch1sts.fretop, 7000, kTol);
    EXPECT_NEAR(ch1sts.frebom, 3000, kTol);
    EXPECT_EQ(nyquist_failed, 0);
    EXPECT_NE(wave1[100], 30); // band-pass filtered
    EXPECT_EQ(main_int(MAIN_FILTER_CH1_LED), 1);
}

TEST_F(DialogTest, TypedCutOffOnOrBeyondABoundIsRefused) {
    open();
    // 12499.5 and 125 are the limits themselves and are refused just like 20000. Each time the
    // entry reverts to the fallback and the dialog stays open.
    for (double typed : {12499.5, 125.0, 20000.0}) {
        SCOPED_TRACE(typed);
        uitest::expectPopup(uitest::expectMessage(kTitle, kLimit));
        ASSERT_TRUE(uitest::operate(filtHandle, FILT_UPPER, typed));
        uitest::verifyPopupsDone();
        EXPECT_NEAR(value(FILT_UPPER), 6312.25, kTol);
        EXPECT_TRUE(uitest::isShown(filtHandle));
    }
    // In mode 1 a lower entry of 125 is also refused, and the entry reverts to the value held in
    // frebom.
    set_mode(1);
    uitest::expectPopup(uitest::expectMessage(kTitle, kLimit));
    ASSERT_TRUE(uitest::operate(filtHandle, FILT_LOWER, 125.0));
    EXPECT_NEAR(value(FILT_LOWER), ch1sts.frebom, kTol);
}

TEST_F(DialogTest, ModeRecordIsSharedByBothChannels) {
    open();
    ASSERT_TRUE(uitest::operate(filtHandle, FILT_UPPER, 5000.0));
    ASSERT_TRUE(uitest::press(filtHandle, FILT_OK));
    EXPECT_NEAR(ch1sts.fretop, 5000, kTol);

    // CH2 becomes the active channel and opens in band mode, so the shared mode record no longer
    // says low pass.
    ch1_act = 0;
    ch2_act = 1;
    ch2sts.filtM = 2;
    open(MAIN_FILTER_CH2);
    ASSERT_TRUE(uitest::press(filtHandle, FILT_CANCEL));

    ch2_act = 0;
    ch1_act = 1;
    // Because the kept mode is no longer low pass, reopening CH1 replaces its stored 5000 with the
    // fallback.
    open();
    EXPECT_NEAR(ch1sts.fretop, 6312.25, kTol);
}

TEST_F(DialogTest, CancelKeepsTheChosenModeAndLeavesTheFilterOff) {
    open();
    set_mode(1);
    // Cancel unloads the dialog. The mode chosen in it stays in filtM, while filtS and the main
    // switch stay off and the trace keeps its 30.
    ASSERT_TRUE(uitest::press(filtHandle, FILT_CANCEL));
    EXPECT_FALSE(uitest::isLoaded(filtHandle));
    EXPECT_EQ(ch1sts.filtM, 1);
    EXPECT_EQ(ch1sts.filtS, 0);
    EXPECT_EQ(main_int(MAIN_FILTER_CH1), 0);
    EXPECT_EQ(wave1[100], 30);
}

TEST_F(DialogTest, OkAppliesTheLowPass) {
    open();
    // OK in the default mode stores filtM 0 with the fallback cut-off, switches the filter on,
    // enables the main mode control and sets G1_disp.
    ASSERT_TRUE(uitest::press(filtHandle, FILT_OK));
    EXPECT_FALSE(uitest::isLoaded(filtHandle));
    EXPECT_EQ(main_int(MAIN_FILTER_CH1_LED), 1);
    EXPECT_EQ(main_int(MAIN_FILTER_CH1), 1);
    EXPECT_EQ(ch1sts.filtS, 1);
    EXPECT_EQ(ch1sts.filtM, 0);
    EXPECT_NEAR(ch1sts.fretop, 6312.25, kTol);
    EXPECT_EQ(dimmed(panelHandle, MAIN_FILTER_MODE_CH1), 0);
    EXPECT_EQ(main_int(MAIN_FILTER_MODE_CH1), 0);
    // A constant trace passes a low pass with the design's DC gain.
    EXPECT_GT(wave1[100], 30.0);
    EXPECT_LT(wave1[100], 30.1);
    EXPECT_EQ(G1_disp, 1);
}

TEST_F(DialogTest, RefusedOkTurnsTheFilterOffEverywhere) {
    // The main mode control is set to 3 first, to show that a refused OK keeps that value and only
    // dims the control.
    SetCtrlVal(panelHandle, MAIN_FILTER_MODE_CH1, 3);
    open();
    // With equal edges the pair is refused on OK with the limit popup. The dialog still unloads,
    // and the switch, the LED and filtS all end off.
    set_mode(2); // both edges at the default: equal
    uitest::expectPopup(uitest::expectMessage(kTitle, kLimit));
    ASSERT_TRUE(uitest::press(filtHandle, FILT_OK));
    uitest::verifyPopupsDone();
    EXPECT_FALSE(uitest::isLoaded(filtHandle));
    EXPECT_EQ(main_int(MAIN_FILTER_CH1), 0);
    EXPECT_EQ(main_int(MAIN_FILTER_CH1_LED), 0);
    EXPECT_EQ(ch1sts.filtS, 0);
    EXPECT_EQ(main_int(MAIN_FILTER_MODE_CH1), 3);
    EXPECT_EQ(dimmed(panelHandle, MAIN_FILTER_MODE_CH1), 1);
    EXPECT_EQ(wave1[100], 30);
}

TEST_F(DialogTest, OkWithoutDataStoresButDoesNotFilter) {
    open();
    // Data is marked absent only after opening, so the dialog opens normally and only OK sees the
    // missing data.
    receive_flag = 0;
    set_mode(1);
    ASSERT_TRUE(uitest::press(filtHandle, FILT_OK));
    EXPECT_EQ(ch1sts.filtM, 1);
    EXPECT_EQ(main_int(MAIN_FILTER_CH1_LED), 1);
    EXPECT_EQ(main_int(MAIN_FILTER_MODE_CH1), 1);
    EXPECT_EQ(wave1[100], 30);
}

TEST_F(DialogTest, NeitherChannelActive) {
    open();
    // CH1 is deactivated after opening, so no channel is active while the dialog is up.
    ch1_act = 0;
    const double stored = ch1sts.fretop;
    // With no active channel the ring turn is not stored in filtM. OK then closes the dialog
    // without storing fretop, lighting the LED or filtering.
    ASSERT_TRUE(uitest::operate(filtHandle, FILT_MODE_RING, 3));
    EXPECT_EQ(ch1sts.filtM, 0);
    ASSERT_TRUE(uitest::operate(filtHandle, FILT_UPPER, 7000.0));
    ASSERT_TRUE(uitest::press(filtHandle, FILT_OK));
    EXPECT_FALSE(uitest::isLoaded(filtHandle));
    EXPECT_EQ(ch1sts.fretop, stored);
    EXPECT_EQ(main_int(MAIN_FILTER_CH1_LED), 0);
    EXPECT_EQ(wave1[100], 30);
}

} // namespace
