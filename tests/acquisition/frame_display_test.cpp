// SPDX-License-Identifier: MIT
// Periodic frames: the stored frame from the two wire layouts, and the frame
// display (status block to main panel, roll-fill trim, position pinning,
// acquisition mode, no-channel reset and the scan fallback).
#include "acq_support.h"

#include <array>

namespace {

using Wave = std::array<double, 250>;

// CH1 test ramp, rising from -128 at point 0 to 121 at point 249, so every point holds a distinct
// value.
Wave ramp1() {
    Wave w{};
    for (int i = 0; i < 250; ++i) {
        w[static_cast<std::size_t>(i)] = i - 128;
    }
    return w;
}

// CH2 test ramp, falling from 127 at point 0 to -122 at point 249, the mirror of ramp1.
Wave ramp2() {
    Wave w{};
    for (int i = 0; i < 250; ++i) {
        w[static_cast<std::size_t>(i)] = 127 - i;
    }
    return w;
}

class AcqFrameTest : public AcqTest {
  protected:
    // Feeds a status block and two 250-point traces to FtransProcess, using the two ramps unless a
    // test hands in its own.
    void show(const Bytes& st, const Wave& a = ramp1(), const Wave& b = ramp2()) {
        FtransProcess(st.data(), a.data(), b.data());
    }
};

// ---------------------------------------------------------------------------
// Stored frame.

TEST_F(AcqFrameTest, BothWireLayoutsStoreTheStatusBlockAndTheRamps) {
    const Bytes f576 = golden("frame576.bin");
    const Bytes f1024 = golden("frame1024.bin");
    // The golden captures are checked against the frame builders first, so the built frames used
    // elsewhere match the recorded wire layouts.
    ASSERT_EQ(f576, frame576(status()));
    ASSERT_EQ(f1024, frame1024(status()));
    struct Row {
        const char* why;
        unsigned char speed;
        const Bytes* frame;
    };
    const Row rows[] = {{"576 bytes, USB 0xDD", 0xDD, &f576},
                        {"1024 bytes, USB 0xCC", 0xCC, &f1024}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        // SpeedFlag selects the layout FtransFunction reads: 0xDD for the 576-byte frame, 0xCC for
        // the 1024-byte one.
        SpeedFlag = r.speed;
        fakeusb::reply(*r.frame);
        FtransFunction();
        EXPECT_EQ(Bytes(FtransStatus, FtransStatus + 64), status());
        EXPECT_EQ(FtransWaveCh1[0], -128.0);
        EXPECT_EQ(FtransWaveCh1[249], 121.0);
        EXPECT_EQ(FtransWaveCh2[0], 127.0);
        EXPECT_EQ(FtransWaveCh2[249], -122.0);
        // Every point is checked, so a shifted or reordered sample anywhere in either layout
        // fails.
        for (int i = 0; i < 250; ++i) {
            ASSERT_EQ(FtransWaveCh1[i], i - 128) << "CH1 point " << i;
            ASSERT_EQ(FtransWaveCh2[i], 127 - i) << "CH2 point " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Display of the baseline frame.

TEST_F(AcqFrameTest, BaselineFrameLoadsCh1IntoTheSharedControlsAndDrawsBoth) {
    // The baseline status draws both channels and sets TotalPacknum to 80; iUpDwFlag holds the
    // shown channel, 0 for CH1.
    show(status());
    EXPECT_EQ(TotalPacknum, 80);
    EXPECT_EQ(iUpDwFlag, 0);
    const auto p = plots();
    ASSERT_EQ(p.size(), 2u);
    // CH1 is plotted first in cyan and CH2 second in yellow. Both are drawn from x = -125 with all
    // 250 points, because no point holds 126 in both ramps.
    EXPECT_EQ(p[0].color, 0x00FFFFu);
    EXPECT_EQ(p[1].color, 0xFFFF00u);
    for (const auto& plot : p) {
        EXPECT_EQ(plot.firstX, -125.0);
        EXPECT_EQ(plot.y.size(), 250u);
    }
    EXPECT_EQ(p[0].y[0], -128.0);
    EXPECT_EQ(p[1].y[249], -122.0);
    EXPECT_EQ(G1_disp, 1);
    EXPECT_EQ(G2_disp, 1);
    EXPECT_EQ(CH1PlotHandle, p[0].handle);
    EXPECT_EQ(CH2PlotHandle, p[1].handle);
    EXPECT_TRUE(visible(MAIN_MARKER_CH1));
    EXPECT_TRUE(visible(MAIN_MARKER_CH2));

    struct Expect {
        int ctrl;
        int value;
    };
    // With CH1 shown, its settings fill the shared knobs and lists: volts/div knob 4 and list 7,
    // time/div 5, position 0.
    const Expect values[] = {
        {MAIN_BWLIMIT_CH1, 2},    {MAIN_COUPLING_CH1, 1},   {MAIN_PROBE_CH1, 1},
        {MAIN_VERT_POSITION, 0},  {MAIN_HORIZ_POSITION, 0}, {MAIN_HORIZ_READOUT, 0},
        {MAIN_INVERT_CH1, 0},     {MAIN_INVERT_CH1_LED, 0}, {MAIN_VOLTDIV_KNOB, 4},
        {MAIN_VOLTDIV_LIST, 7},   {MAIN_TIMEDIV_KNOB, 5},   {MAIN_TIMEDIV_LIST, 5},
        {MAIN_INTERPOLATION, 0},  {MAIN_BWLIMIT_CH2, 1},    {MAIN_COUPLING_CH2, 0},
        {MAIN_PROBE_CH2, 2},      {MAIN_ACQ_MODE, 1},       {MAIN_ACTIVE_CHANNEL, 0},
        {MAIN_FILTER_CH1, 0},     {MAIN_FILTER_CH2, 0},     {MAIN_FILTER_CH1_LED, 0},
        {MAIN_FILTER_CH2_LED, 0},
    };
    for (const Expect& e : values) {
        SCOPED_TRACE(e.ctrl);
        EXPECT_EQ(val(e.ctrl), e.value);
    }
    // The shared controls take the shown channel's colour, cyan for CH1.
    for (int ctrl : {MAIN_VERT_POSITION, MAIN_HORIZ_POSITION, MAIN_VOLTDIV_KNOB, MAIN_VOLTDIV_LIST,
                     MAIN_TIMEDIV_KNOB, MAIN_TIMEDIV_LIST}) {
        SCOPED_TRACE(ctrl);
        EXPECT_EQ(attr(ctrl, ATTR_TEXT_COLOR), 0x00FFFF);
    }
    for (int ctrl : {MAIN_FILTER_MODE_CH1, MAIN_FILTER_CH1, MAIN_FILTER_MODE_CH2, MAIN_FILTER_CH2,
                     MAIN_INVERT_CH1, MAIN_INVERT_CH2}) {
        SCOPED_TRACE(ctrl);
        EXPECT_TRUE(dimmed(ctrl));
    }
    EXPECT_FALSE(dimmed(MAIN_ACTIVE_CHANNEL));
    EXPECT_FALSE(dimmed(MAIN_ACQ_MODE));
    // These are left in indicator mode, so they show the frame's values and take no input while
    // frames arrive.
    for (int ctrl : {MAIN_MATH_BUTTON, MAIN_CH2_BUTTON, MAIN_CH1_BUTTON, MAIN_VERT_POSITION,
                     MAIN_HORIZ_POSITION, MAIN_VOLTDIV_KNOB, MAIN_VOLTDIV_LIST, MAIN_TIMEDIV_KNOB,
                     MAIN_TIMEDIV_LIST}) {
        SCOPED_TRACE(ctrl);
        EXPECT_EQ(attr(ctrl, ATTR_CTRL_MODE), VAL_INDICATOR);
    }
    // Markers are placed by each channel's position, CH1 at 0 and CH2 at 26. These values also
    // become last_position and last_position2 for pinning on the next frame.
    EXPECT_EQ(markerTops(), (MarkerTops{kTopAt0, kTopAt26, kTopAt0}));
    EXPECT_EQ(last_position, 0);
    EXPECT_EQ(last_position2, 26);
    // Byte 18 = 0 clears the interpolation flag of both channels.
    EXPECT_EQ(ch1sts.insert, 0);
    EXPECT_EQ(ch2sts.insert, 0);
}

TEST_F(AcqFrameTest, ShownChannel1LoadsCh2IntoTheSharedControlsInYellow) {
    // Byte 4 = 1 shows CH2, so CH2's position 26, volts/div knob 3 with list 9, and invert state
    // fill the shared controls in yellow.
    show(status({{4, 1}}));
    EXPECT_EQ(val(MAIN_VERT_POSITION), 26);
    EXPECT_EQ(val(MAIN_INVERT_CH2), 1);
    EXPECT_EQ(val(MAIN_INVERT_CH2_LED), 1);
    EXPECT_EQ(val(MAIN_VOLTDIV_KNOB), 3);
    EXPECT_EQ(val(MAIN_VOLTDIV_LIST), 9);
    EXPECT_EQ(val(MAIN_TIMEDIV_KNOB), 5);
    EXPECT_EQ(val(MAIN_TIMEDIV_LIST), 5);
    EXPECT_EQ(val(MAIN_ACTIVE_CHANNEL), 1);
    EXPECT_EQ(attr(MAIN_VOLTDIV_LIST, ATTR_TEXT_COLOR), 0xFFFF00);
    EXPECT_EQ(attr(MAIN_VERT_POSITION, ATTR_TEXT_COLOR), 0xFFFF00);
}

TEST_F(AcqFrameTest, Ch1AloneWithCh2ShownLeavesTheSharedControlsAlone) {
    const int kept[][2] = {{MAIN_VERT_POSITION, 33}, {MAIN_HORIZ_POSITION, 12},
                           {MAIN_VOLTDIV_KNOB, 9},   {MAIN_VOLTDIV_LIST, 15},
                           {MAIN_TIMEDIV_KNOB, 8},   {MAIN_TIMEDIV_LIST, 8},
                           {MAIN_INTERPOLATION, 1},  {MAIN_INVERT_CH1, 1}};
    for (const auto& k : kept) {
        SetCtrlVal(panelHandle, k[0], k[1]);
    }
    SetCtrlAttribute(panelHandle, MAIN_COUPLING_CH2, ATTR_DIMMED, 0);
    SetCtrlAttribute(panelHandle, MAIN_BWLIMIT_CH2, ATTR_DIMMED, 0);
    // Byte 2 = 1 sends CH1 alone while byte 4 still names CH2. The preset shared values must
    // survive, and CH2's coupling and bandwidth controls keep their undimmed state.
    show(status({{2, 1}, {4, 1}}));
    ASSERT_EQ(plots().size(), 1u);
    EXPECT_EQ(plots()[0].color, 0x00FFFFu);
    EXPECT_EQ(val(MAIN_BWLIMIT_CH1), 2);
    for (const auto& k : kept) {
        SCOPED_TRACE(k[0]);
        EXPECT_EQ(val(k[0]), k[1]);
    }
    EXPECT_FALSE(dimmed(MAIN_COUPLING_CH2));
    EXPECT_FALSE(dimmed(MAIN_BWLIMIT_CH2));
    EXPECT_FALSE(visible(MAIN_MARKER_CH2));
    EXPECT_EQ(markerTops(), (MarkerTops{kTopAt0, kTopAt0, kTopAt0}));
}

TEST_F(AcqFrameTest, Ch1InvertLampIsLitForAnyNonZeroInvertByte) {
    // Byte 9 is CH1's invert byte; 2 lights the lamp just as 1 would.
    show(status({{9, 2}}));
    EXPECT_EQ(val(MAIN_INVERT_CH1_LED), 1);
}

TEST_F(AcqFrameTest, ShownChannelAbove1CountsAsCh1) {
    // Byte 4 = 3 is stored as 0 and selects CH1's settings (list 7).
    show(status({{4, 3}}));
    EXPECT_EQ(iUpDwFlag, 0);
    EXPECT_EQ(val(MAIN_ACTIVE_CHANNEL), 0);
    EXPECT_EQ(val(MAIN_VOLTDIV_LIST), 7);
}

TEST_F(AcqFrameTest, OutOfTableCodesAreClampedOnTheLists) {
    // Volts/div step 200 with a x1000 probe, time/div byte 255 during replay.
    replay_ing_flag = 1;
    // Replay is set because a scan time base outside replay leaves frame display for a record
    // transfer (see the scan fallback tests).
    show(status({{5, 200}, {19, 3}, {10, 255}}));
    EXPECT_EQ(val(MAIN_VOLTDIV_LIST), 19);
    EXPECT_EQ(val(MAIN_TIMEDIV_LIST), 27);
    EXPECT_EQ(val(MAIN_TIMEDIV_KNOB), 27);
    EXPECT_EQ(val(MAIN_VOLTDIV_KNOB), 10);
}

TEST_F(AcqFrameTest, ProbeCodeAbove3CountsAsX1) {
    // Both probe controls read 0, and CH2's list shows its volts/div 3 with no probe step added.
    show(status({{19, 4}, {51, 200}, {4, 1}}));
    EXPECT_EQ(val(MAIN_PROBE_CH1), 0);
    EXPECT_EQ(val(MAIN_PROBE_CH2), 0);
    EXPECT_EQ(val(MAIN_VOLTDIV_LIST), 3);
}

TEST_F(AcqFrameTest, Ch2SettingOfTheAcquisitionModeWins) {
    // CH1 real time (t 5), CH2 scan (t 19): the indicator ends at scan.
    show(status({{42, 24}}));
    EXPECT_EQ(val(MAIN_ACQ_MODE), 2);
}

// ---------------------------------------------------------------------------
// Roll-fill trim.

TEST_F(AcqFrameTest, RollFillTrimDrawsOnlyTheSpanFreeOfFill) {
    struct Row {
        const char* why;
        int leadFill;   // points 0 .. leadFill - 1 are 126 in both
        int trailFrom;  // points trailFrom .. 249 are 126 in both (250: none)
        int ch1Only126; // a point where only CH1 holds 126 (-1: none)
        std::size_t n;
        double x0;
        int first;
    };
    // A fill run is trimmed only from 20 points on; 19 are kept. The drawn span starts at first,
    // with x0 = -125 + first. For example, 30 leading gives -95 and 209 points, 30 through 238;
    // with a CH1-only 126 at point 20 it starts at 21 (-104) with 228 points.
    const Row rows[] = {
        {"leading 30 and trailing 10", 30, 240, -1, 209, -95, 30},
        {"only 19 leading: no trim", 19, 250, -1, 250, -125, 0},
        {"a point with only CH1 at 126 is not free", 20, 250, 20, 228, -104, 21},
        {"everything fill: no trim", 250, 250, -1, 250, -125, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        Wave a{};
        Wave b{};
        for (int i = 0; i < 250; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // Outside the planted runs neither trace ever holds 126 (CH1 spans -50..49, CH2
            // -90..-1), so only the planted points count as fill.
            a[k] = i % 100 - 50;
            b[k] = -(i % 90) - 1;
            if (i < r.leadFill || i >= r.trailFrom) {
                a[k] = 126.0;
                b[k] = 126.0;
            }
        }
        if (r.ch1Only126 >= 0) {
            a[static_cast<std::size_t>(r.ch1Only126)] = 126.0;
        }
        // The copies are compared with what was plotted and, after the call, with the traces
        // handed in.
        const Wave a0 = a;
        const Wave b0 = b;
        show(status(), a, b);
        const auto p = plots();
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].y.size(), r.n);
        EXPECT_EQ(p[0].firstX, r.x0);
        EXPECT_EQ(p[1].y.size(), r.n);
        // Each plotted value must be the input point shifted by first; the bound on p[0].y.size()
        // keeps a wrong length from reading past the plot.
        for (std::size_t i = 0; i < r.n && i < p[0].y.size(); ++i) {
            ASSERT_EQ(p[0].y[i], a0[i + static_cast<std::size_t>(r.first)]) << i;
            ASSERT_EQ(p[1].y[i], b0[i + static_cast<std::size_t>(r.first)]) << i;
        }
        // The frame handed in stays as received.
        EXPECT_EQ(a, a0);
        EXPECT_EQ(b, b0);
    }
}

TEST_F(AcqFrameTest, RedrawingTheStoredFrameTrimsItTheSameWay) {
    for (int i = 0; i < 250; ++i) {
        // The stored frame has 30 leading and 10 trailing fill points in both traces, so it draws
        // from x = -95.
        FtransWaveCh1[i] = (i < 30 || i >= 240) ? 126.0 : 10.0;
        FtransWaveCh2[i] = (i < 30 || i >= 240) ? 126.0 : -10.0;
    }
    const Bytes st = status();
    std::copy(st.begin(), st.end(), FtransStatus);
    FtransProcess(FtransStatus, FtransWaveCh1, FtransWaveCh2);
    const auto first = plots();
    // A later tick whose fetch failed shows the same stored frame again.
    FtransferData();
    const auto second = plots();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    // The redraw plots the same points, and trimming leaves the stored arrays holding their fill:
    // point 0 is still 126.
    EXPECT_EQ(second[0].y, first[0].y);
    EXPECT_EQ(second[0].firstX, -95.0);
    EXPECT_EQ(FtransWaveCh1[0], 126.0);
    EXPECT_EQ(FtransWaveCh1[239], 10.0);
}

// ---------------------------------------------------------------------------
// Pinning and acquisition mode.

TEST_F(AcqFrameTest, PositionPinningHoldsTheTraceAtTheEdgeItLeftBy) {
    struct Row {
        int last, flag, byte6;
        int y, flagAfter;
        int markerTop;
    };
    // Byte 2 = 1 sends CH1 alone, and its raw position is 126 − byte 6. Flag 1 holds the trace at
    // +100 and flag 2 at -100, until the raw value comes back within 100 of the held edge (0 is
    // exactly 100 from +100, so it is still held).
    const Row rows[] = {
        {90, 0, 240, 100, 1, kTopAt100},      // raw -114: a jump of 204 down holds at +100
        {100, 1, 230, 100, 1, kTopAt100},     // raw -104: still held
        {100, 1, 126, 100, 1, kTopAt100},     // raw 0, d = 100: not yet within 100, still held
        {100, 1, 40, 86, 0, kTopAt86},        // raw 86: back within 100 of the line, freed
        {100, 0, 10, 100, 0, kTopAt100},      // raw 116: clamped without holding
        {-90, 0, 10, -100, 2, kTopAtMinus100}, // raw 116, d = -206: held at -100
        {-100, 2, 20, -100, 2, kTopAtMinus100}, // raw 106, d = -206: still held
        {-100, 2, 200, -74, 0, kTopAtMinus74},  // raw -74, d = -26: freed
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << "last " << r.last << " flag " << r.flag << " byte " << r.byte6);
        freshRow();
        last_position = r.last;
        direction_flag = static_cast<unsigned char>(r.flag);
        show(status({{2, 1}, {6, r.byte6}}));
        EXPECT_EQ(last_position, r.y);
        EXPECT_EQ(direction_flag, r.flagAfter);
        EXPECT_EQ(val(MAIN_VERT_POSITION), r.y);
        EXPECT_EQ(markerTops().ch1, r.markerTop);
        // A CH1-only frame leaves CH2's pinning state at 0.
        EXPECT_EQ(direction_flag2, 0);
    }
}

TEST_F(AcqFrameTest, Ch2PinsWithItsOwnState) {
    last_position2 = 90;
    // Byte 2 = 2 sends CH2 alone, and byte 38 is its position byte. 240 gives -114, a jump of 204
    // from 90, so CH2 is held at +100 with direction_flag2 1 while CH1's state stays at 0.
    show(status({{2, 2}, {38, 240}}));
    EXPECT_EQ(direction_flag2, 1);
    EXPECT_EQ(last_position2, 100);
    EXPECT_EQ(direction_flag, 0);
    EXPECT_EQ(last_position, 0);
    EXPECT_EQ(markerTops(), (MarkerTops{kTopAt0, kTopAt100, kTopAt0}));
}

TEST_F(AcqFrameTest, AcquisitionModeFollowsTimeBaseAndInterpolation) {
    struct Row {
        int byte10, byte18, replay;
        int mode;
    };
    // Byte 10 gives CH1's code as byte − 5, and byte 18 is interpolation. Codes up to 0 give 0
    // unless code 0 is interpolated, which gives 1. Codes 1 to 18 give 1 and code 19 gives 2; the
    // scan rows run under replay to stay in frame display.
    const Row rows[] = {
        {5, 1, 0, 1},  {5, 0, 0, 0},  {2, 0, 0, 0},  {6, 0, 0, 1},  {6, 1, 0, 1},
        {23, 0, 0, 1}, {23, 1, 0, 1}, {24, 0, 1, 2}, {24, 1, 1, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "byte 10 " << r.byte10 << " byte 18 " << r.byte18);
        freshRow();
        replay_ing_flag = r.replay;
        show(status({{2, 1}, {10, r.byte10}, {18, r.byte18}}));
        EXPECT_EQ(val(MAIN_ACQ_MODE), r.mode);
        EXPECT_EQ(ch1sts.insert, r.byte18);
        EXPECT_EQ(ch2sts.insert, r.byte18);
        // Byte 2 = 1 keeps every row to one CH1 plot.
        EXPECT_EQ(plots().size(), 1u);
    }
}

// ---------------------------------------------------------------------------
// No channel.

TEST_F(AcqFrameTest, NoPacketsOrNoChannelResetsThePanel) {
    struct Row {
        const char* why;
        Bytes st;
        int shown;
        int packets;
    };
    // Byte 3 = 0, or byte 2 of 0 or above 3, resets the panel. Byte 3 sets TotalPacknum (0, or 314
    // for 97), the rows with the baseline byte 3 keep 80, and iUpDwFlag still takes byte 4 even
    // when it is 7.
    const Row rows[] = {
        {"byte 3 = 0 with channels named", status({{3, 0}, {4, 7}}), 7, 0},
        {"byte 2 = 0", status({{2, 0}}), 0, 80},
        {"byte 2 above 3", status({{2, 9}}), 0, 80},
        {"byte 3 = 97 stands for 314", status({{3, 97}, {2, 0}}), 0, 314},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        // A plot, a handle, lit switches and visible markers are planted first, so that each part
        // of the reset shows.
        PlotWaveform(panelHandle, MAIN_GRAPH, FtransWaveCh1, 250, VAL_DOUBLE, 1.0, 0.0, -125, 1,
                     VAL_THIN_LINE, VAL_NO_POINT, VAL_SOLID, 1, 0x00FFFF);
        CH1PlotHandle = 77;
        G1_disp = 1;
        for (int ctrl : {MAIN_FILTER_CH1, MAIN_INVERT_CH2_LED, MAIN_INVERT_CH1}) {
            SetCtrlVal(panelHandle, ctrl, 1);
        }
        SetCtrlAttribute(panelHandle, MAIN_MARKER_CH1, ATTR_VISIBLE, 1);
        SetCtrlAttribute(panelHandle, MAIN_PRODSCALE_KNOB, ATTR_VISIBLE, 1);
        SetCtrlAttribute(panelHandle, MAIN_VOLTDIV_KNOB, ATTR_VISIBLE, 0);
        show(r.st);
        EXPECT_EQ(iUpDwFlag, r.shown);
        EXPECT_EQ(TotalPacknum, r.packets);
        EXPECT_TRUE(plots().empty());
        EXPECT_EQ(val(MAIN_ACTIVE_CHANNEL), 3);
        EXPECT_EQ(val(MAIN_VERT_POSITION), 0);
        EXPECT_EQ(val(MAIN_VOLTDIV_KNOB), 7);
        EXPECT_EQ(val(MAIN_VOLTDIV_LIST), 7);
        EXPECT_EQ(val(MAIN_FILTER_CH1), 0);
        EXPECT_EQ(val(MAIN_INVERT_CH2_LED), 0);
        EXPECT_EQ(val(MAIN_INVERT_CH1), 0);
        EXPECT_FALSE(visible(MAIN_MARKER_CH1));
        EXPECT_FALSE(visible(MAIN_MARKER_CH2));
        EXPECT_TRUE(visible(MAIN_VOLTDIV_KNOB));
        EXPECT_FALSE(visible(MAIN_PRODSCALE_KNOB));
        for (int ctrl : {MAIN_COUPLING_CH1, MAIN_BWLIMIT_CH2, MAIN_INVERT_MATH, MAIN_ACQ_MODE,
                         MAIN_INTERPOLATION}) {
            EXPECT_TRUE(dimmed(ctrl)) << ctrl;
        }
        // These shared controls turn 0x0000FF once no channel is shown.
        for (int ctrl :
             {MAIN_VERT_POSITION, MAIN_HORIZ_POSITION, MAIN_VOLTDIV_KNOB, MAIN_TIMEDIV_LIST}) {
            EXPECT_EQ(attr(ctrl, ATTR_TEXT_COLOR), 0x0000FF) << ctrl;
        }
        // The reset empties the graph but leaves CH1PlotHandle and G1_disp as they were.
        EXPECT_EQ(CH1PlotHandle, 77);
        EXPECT_EQ(G1_disp, 1);
        EXPECT_EQ(markerTops(), kUnplaced);
    }
}

TEST_F(AcqFrameTest, BeforeAnyFrameAFailedFetchShowsNoChannel) {
    // With no frame stored yet and no reply from the device, the redraw falls back to the
    // no-channel panel.
    FtransferData();
    EXPECT_EQ(val(MAIN_ACTIVE_CHANNEL), 3);
    EXPECT_TRUE(plots().empty());
}

// ---------------------------------------------------------------------------
// Scan fallback.

TEST_F(AcqFrameTest, ScanTimeBaseEndsPeriodicTransferWithOneRecordTransfer) {
    SpeedFlag = 0xCC;
    // TotalPacknum 10 with the 512-byte packets of SpeedFlag 0xCC makes the record 11 × 512 = 5632
    // bytes, the size of the read the log expects.
    TotalPacknum = 10;
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1);
    SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, 1);
    SetCtrlVal(panelHandle, MAIN_TRANSFER_LED, 1);
    // Bytes 10 and 42 of 24 give both channels code 19, the scan time base.
    const Bytes scan = status({{3, 10}, {10, 24}, {42, 24}});
    fakeusb::reply(record(512, scan, 11 * 512));
    int timerDuringMessage = -1;
    auto e = uitest::expectMessage(
        "System Message",
        "Single Transmission will be done in the SCAN mode.\nPlease choose Single Fresh.");
    // The timer must already be off while the message is up, so no periodic transfer runs
    // underneath it.
    e.during = [&] { timerDuringMessage = attr(MAIN_TIMER, ATTR_ENABLED); };
    uitest::expectPopup(e);
    show(scan);
    EXPECT_EQ(timerDuringMessage, 0);
    // The device log must hold exactly this exchange around the one record read.
    EXPECT_EQ(fakeusb::log, cat({run("CC", 5), {"W:E0"}, read(5632, 100000), run("DC", 5)}));
    EXPECT_EQ(attr(MAIN_TIMER, ATTR_ENABLED), 0);
    EXPECT_EQ(val(MAIN_TRANDATA_SWITCH), 0);
    EXPECT_EQ(val(MAIN_TRANSFER_LED), 0);
    // The graph holds the record's traces (scan: sample 23 + 5i), not the frame's ramp.
    const auto p = plots();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].y[0], static_cast<double>(buff1[23]) - 128);
    EXPECT_EQ(p[0].y[1], static_cast<double>(buff1[28]) - 128);
    // Point 1 of ramp1 is -127, so this rules out the frame's trace.
    EXPECT_NE(p[0].y[1], -127.0);
    // After the record transfer, receive_flag is 1 and the mode indicator shows scan.
    EXPECT_EQ(receive_flag, 1);
    EXPECT_EQ(val(MAIN_ACQ_MODE), 2);
}

TEST_F(AcqFrameTest, ScanTimeBaseDuringReplayIsDrawn) {
    // Either replay flag keeps a scan frame in frame display with no device traffic.
    for (int* flag : {&replay_ing_flag, &static_replay_ing_flag}) {
        freshRow();
        *flag = 1;
        show(status({{10, 24}, {42, 24}}));
        EXPECT_EQ(plots().size(), 2u);
        EXPECT_TRUE(fakeusb::log.empty());
        EXPECT_EQ(val(MAIN_ACQ_MODE), 2);
    }
}

} // namespace
