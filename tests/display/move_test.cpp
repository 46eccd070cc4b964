// SPDX-License-Identifier: MIT
// Vertical move of the active trace and horizontal move of every shown trace.
#include "display/bunshift.h"
#include "display/chshift.h"
#include "display/trace.h"
#include "display_fixture.h"

namespace {

using displaytest::DisplayFixture;

// Drives Vertical_move and Horizontal_move through the panel's position knobs, then checks the
// waves, positions, start addresses, markers and replotted graph. The vertical move shifts only
// the active trace by the new position minus its stored one, then redraws all three markers.
// Without an active channel, the spectrum or math slot takes the move. The horizontal move shifts
// each trace's start by the knob value minus that trace's own horizon_p.
class MoveTest : public DisplayFixture {
  protected:
    // The control is set first because the move takes no argument and reads the knob from the
    // panel.
    static void move_to(int p) {
        set(MAIN_VERT_POSITION, p);
        Vertical_move();
    }
    static void knob_to(int h) {
        set(MAIN_HORIZ_POSITION, h);
        Horizontal_move();
    }
    static void markers_at(int top1, int top2, int top4) {
        EXPECT_EQ(top(MAIN_MARKER_CH1), top1);
        EXPECT_EQ(top(MAIN_MARKER_CH2), top2);
        EXPECT_EQ(top(MAIN_MARKER_MATH), top4);
    }
};

TEST_F(MoveTest, ActiveChannelMovesItsPointsAndMarker) {
    ch1_act = 1;
    G1_disp = 1;
    ch1sts.position = 10;
    ch1sts.total_dot = 5;
    ch2sts.position = -50;
    // Six points are filled but total_dot is 5, so an unchanged wave1[5] shows the shift stops at
    // total_dot.
    for (int i = 0; i < 6; ++i) {
        wave1[i] = i;
    }
    // 30 - 10 = 20 is added to each point. The CH1 marker goes to 197 - 1.56 × 30 = 150.2, so 150,
    // and CH2 at -50 goes to 275.
    move_to(30);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(wave1[i], i + 20);
    }
    EXPECT_EQ(wave1[5], 5);
    EXPECT_EQ(ch1sts.position, 30);
    markers_at(150, 275, 197);
    ASSERT_EQ(graph().size(), 1u);
    const auto first = plot(CH1PlotHandle);
    EXPECT_EQ(first.y, (std::vector<double>{20, 21, 22, 23, 24}));
    EXPECT_EQ(first.color, static_cast<unsigned>(COLOR_CH1));

    // The same position again: no point moves, the markers and the plot are
    // made again.
    ch1sts.position = 10;
    // The handle changes afterwards, so the old plot is replaced by a new one while the graph
    // still holds one plot.
    const int oldHandle = CH1PlotHandle;
    move_to(10);
    EXPECT_EQ(wave1[0], 20);
    // Level 10 gives 197 - 15.6 = 181.4, so 181.
    markers_at(181, 275, 197);
    ASSERT_EQ(graph().size(), 1u);
    EXPECT_NE(CH1PlotHandle, oldHandle);
}

TEST_F(MoveTest, MathMarkerFollowsTheSpectrumWhileItIsShown) {
    ch2_act = 1;
    G2_disp = 1;
    M_disp = 1;
    fft_flag = 1;
    // The math marker takes the spectrum's -40, which gives 259, not the math status' 60.
    fftsts.position = -40;
    mchsts.position = 60;
    wave2[0] = 1;
    move_to(20);
    EXPECT_EQ(wave2[0], 21);
    EXPECT_EQ(ch2sts.position, 20);
    EXPECT_EQ(top(MAIN_MARKER_MATH), 259);
}

TEST_F(MoveTest, SpectrumMovesAllItsPoints) {
    M_disp = 1;
    fft_flag = 1;
    fftsts.start_addr = -100;
    Fresult[0] = 5;
    Fresult[1023] = 7;
    // With no channel active the spectrum moves, all 1024 points by -40 - 0. Its plot starts at
    // start_addr.
    move_to(-40);
    EXPECT_EQ(Fresult[0], -35);
    EXPECT_EQ(Fresult[1023], -33);
    EXPECT_EQ(fftsts.position, -40);
    EXPECT_EQ(top(MAIN_MARKER_MATH), 259);
    ASSERT_EQ(graph().size(), 1u);
    EXPECT_EQ(graph()[0].y.size(), 1024u);
    EXPECT_EQ(graph()[0].firstX, -100);
    EXPECT_EQ(graph()[0].color, static_cast<unsigned>(COLOR_MATH));
}

TEST_F(MoveTest, EmptyMathSlotDrawsAFlatLineAtTheLevel) {
    M_disp = 1;
    int old = 0;
    const double y = 1;
    // A stale math plot is drawn first, and the move must replace it with the flat line.
    PlotTrace(&y, 1, 1, 0, COLOR_MATH, &old);
    MPlotHandle = old;
    move_to(25);
    ASSERT_EQ(graph().size(), 1u);
    const auto p = graph()[0];
    // 250 points at the knob's 25 from x -125. The level reaches the marker, 197 - 39 = 158, but
    // not mchsts.position.
    EXPECT_EQ(p.y, std::vector<double>(250, 25.0));
    EXPECT_EQ(p.firstX, -125);
    EXPECT_EQ(p.color, static_cast<unsigned>(COLOR_MATH));
    EXPECT_EQ(MPlotHandle, p.handle);
    EXPECT_EQ(top(MAIN_MARKER_MATH), 158);
    EXPECT_EQ(mchsts.position, 0);
}

TEST_F(MoveTest, NoActiveTraceMovesNothing) {
    const int markerTop = top(MAIN_MARKER_CH1);
    wave1[0] = 3;
    move_to(30);
    EXPECT_TRUE(graph().empty());
    EXPECT_EQ(top(MAIN_MARKER_CH1), markerTop);
    EXPECT_EQ(wave1[0], 3);
    EXPECT_EQ(ch1sts.position, 0);
    EXPECT_EQ(mchsts.position, 0);
}

TEST_F(MoveTest, InvertedTraceSetBackAfterAMoveIsMirroredAboutTheNewPosition) {
    ch1_act = 1;
    G1_disp = 1;
    wave1[0] = 30;
    // Inverting at position 0 gives -30, and the move adds 20, giving -10. Setting back mirrors
    // about 20: 40 - (-10) = 50.
    Convert_shift(1);
    ASSERT_EQ(wave1[0], -30);
    move_to(20);
    Convert_shift(0);
    EXPECT_EQ(wave1[0], 50);
}

TEST_F(MoveTest, KnobMovesEveryShownTraceByItsOwnDistance) {
    struct Row {
        bool mathShown;
        int ch2Horizon;
        int ch1Start, ch2Start, mathStart;
    };
    // CH2 starts with horizon_p 5, so it moves 10 - 5 = 5 from -125 while CH1 moves 10. The math
    // start and horizon_p follow the knob in both rows, whether math is shown or not.
    const Row rows[] = {{true, 0, -115, -115, -115}, {false, 5, -115, -120, -115}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mathShown);
        freshRow();
        G1_disp = 1;
        G2_disp = 1;
        ch2sts.horizon_p = r.ch2Horizon;
        if (r.mathShown) {
            M_disp = 1;
            math_flag = 1;
        }
        knob_to(10);
        EXPECT_EQ(value(MAIN_HORIZ_READOUT), 10);
        EXPECT_EQ(ch1sts.start_addr, r.ch1Start);
        EXPECT_EQ(ch2sts.start_addr, r.ch2Start);
        EXPECT_EQ(mchsts.start_addr, r.mathStart);
        EXPECT_EQ(ch1sts.horizon_p, 10);
        EXPECT_EQ(ch2sts.horizon_p, 10);
        EXPECT_EQ(mchsts.horizon_p, 10);
        EXPECT_EQ(plot(CH1PlotHandle).firstX, r.ch1Start);
        EXPECT_EQ(plot(CH2PlotHandle).firstX, r.ch2Start);
        if (r.mathShown) {
            EXPECT_EQ(plot(MPlotHandle).firstX, r.mathStart);
            EXPECT_EQ(graph().size(), 3u);
        } else {
            EXPECT_EQ(graph().size(), 2u);
        }
    }
}

TEST_F(MoveTest, KnobWithNothingShownOnlyFollowsOnTheReadout) {
    // With nothing shown only the readout follows and the horizons stay 3. The next move with CH1
    // shown then covers 12 - 3 = 9: -125 + 9 = -116.
    ch1sts.horizon_p = 3;
    ch2sts.horizon_p = 3;
    mchsts.horizon_p = 3;
    knob_to(10);
    EXPECT_EQ(value(MAIN_HORIZ_READOUT), 10);
    EXPECT_EQ(ch1sts.start_addr, -125);
    EXPECT_EQ(ch1sts.horizon_p, 3);
    EXPECT_TRUE(graph().empty());

    G1_disp = 1;
    knob_to(12);
    EXPECT_EQ(ch1sts.start_addr, -116);
}

TEST_F(MoveTest, SpectrumFollowsItsSourceChannelEvenWhenItIsHidden) {
    M_disp = 1;
    fft_flag = 1;
    // Signal 1 makes hidden CH2 the source. The spectrum start is set to CH2's new -145, not
    // shifted from its own 0.
    fftsts.signal = 1;
    fftsts.start_addr = 0;
    knob_to(-20);
    EXPECT_EQ(ch2sts.start_addr, -145);
    EXPECT_EQ(fftsts.start_addr, -145);
    ASSERT_EQ(graph().size(), 1u);
    EXPECT_EQ(graph()[0].firstX, -145);
    EXPECT_EQ(graph()[0].y.size(), 1024u);
}

} // namespace
