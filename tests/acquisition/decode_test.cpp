// SPDX-License-Identifier: MIT
// Channel-record decode: which record byte each display point reads (planted
// bytes at literal indices, different bytes beside them), the decimation step,
// the real-time window, positions, codes, controls and the mode table.
#include "acq_support.h"

#include <cstring>

namespace {

class AcqDecodeTest : public AcqTest {
  protected:
    void SetUp() override {
        AcqTest::SetUp();
        // Every test here starts with receive_flag at 1. With it at 0, WaveDataProcess stops after
        // the switches and filters and plots nothing (see
        // NothingHeldStopsAfterTheSwitchesAndFilters).
        receive_flag = 1;
    }
};

// Plants 200, 201, 202 at the indices that points 0, 1 and 249 must read, and
// 10 at the bytes beside each, so that an index off by one or by k reads 10.
void plant(unsigned char* buff, int i0, int i1, int i249) {
    // The neighbours are written before the three centres so that adjacent indices survive. In the
    // interpolated row, i0 20 and i1 21 each write 10 onto the other, and the later centre writes
    // restore 200 and 201. Every index must be at least 1.
    for (int idx : {i0, i1, i249}) {
        buff[idx - 1] = 10;
        buff[idx + 1] = 10;
    }
    buff[i0] = 200;
    buff[i1] = 201;
    buff[i249] = 202;
}

TEST_F(AcqDecodeTest, EachPointReadsTheRecordByteOfItsTimeBase) {
    // In every row i249 = i0 + 249·k, e.g. code 5: 23 + 10·249 = 2513. In the code 1 and code 3
    // rows i0 is the window start plus 23 (750 + 23 = 773). In the equivalent-time rows it is 20 +
    // random_addr (300 → 320, 40 → 60).
    struct Row {
        const char* why;
        signed char mode;
        int timediv; // header byte 12
        int insert;
        int randomAddr;
        int stopTp;
        int i0, i1, i249; // record bytes that points 0, 1 and 249 read
        int k;
        int acqMode;
        int start; // START1 (and START2 with two channels); -1: not checked
        int stopAfter;
    };
    const Row rows[] = {
        {"code 5, one channel: window start only moves STOP_TP", 0, 10, 0, 0, 1000, 23, 33, 2513,
         10, 1, 0, 1250},
        {"code 1, two channels, trigger window", 2, 6, 0, 0, 1000, 898, 899, 1147, 1, 1, 875, 1000},
        {"code 1, one channel", 0, 6, 0, 0, 1000, 773, 775, 1271, 2, 1, 750, 1000},
        {"code 2, window before the record start", 0, 7, 0, 0, 100, 23, 27, 1019, 4, 1, 0, 500},
        {"code 3, two channels", 2, 8, 0, 0, 2000, 1398, 1403, 2643, 5, 1, 1375, 2000},
        {"code -1, equivalent time from random_addr", 0, 4, 0, 300, 1000, 320, 328, 2312, 8, 0, -1,
         1000},
        {"code -1, interpolated", 0, 4, 1, 300, 1000, 20, 21, 269, 1, 1, -1, 1000},
        {"code -3", 0, 2, 0, 0, 1000, 20, 22, 518, 2, 0, -1, 1000},
        {"code 0", 1, 5, 0, 40, 1000, 60, 80, 5040, 20, 0, -1, 1000},
        {"code 19, scan: STOP_TP untouched", 0, 24, 0, 0, 7, 23, 28, 1268, 5, 2, -1, 7},
        {"code 18, one channel", 0, 23, 0, 0, 5000, 23, 33, 2513, 10, 1, 3750, 5000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        Header h;
        h.channel = r.mode;
        h.timediv = r.timediv;
        h.randomAddr = r.randomAddr;
        h.interpolation = r.insert;
        chanRecord(buff1, h);
        chanRecord(buff2, h);
        // Mode 1 is CH2 alone, so its record and trace are buff2 and wave2; mode 2 plants the same
        // indices in both records.
        unsigned char* rec = r.mode == 1 ? buff2 : buff1;
        plant(rec, r.i0, r.i1, r.i249);
        if (r.mode == 2) {
            plant(buff2, r.i0, r.i1, r.i249);
        }
        ch1sts.insert = static_cast<unsigned char>(r.insert);
        ch2sts.insert = static_cast<unsigned char>(r.insert);
        STOP_TP = r.stopTp;
        // The byte count is 2520 per channel, which gives a length of 2520 − 20 = 2500 per record
        // (see LengthFollowsTheByteCount).
        WaveDataProcess(r.mode == 2 ? 5040 : 2520, r.mode);

        const double* wave = r.mode == 1 ? wave2 : wave1;
        // Each point shows its record byte minus 128. The planted 200, 201 and 202 read 72, 73 and
        // 74, while a neighbour's 10 would read -118.
        EXPECT_EQ(wave[0], 72.0);
        EXPECT_EQ(wave[1], 73.0);
        EXPECT_EQ(wave[249], 74.0);
        if (r.mode == 2) {
            EXPECT_EQ(wave2[0], 72.0);
            EXPECT_EQ(wave2[1], 73.0);
            EXPECT_EQ(wave2[249], 74.0);
            EXPECT_EQ(START2, r.start);
        }
        // The step k between the bytes of neighbouring points is published both as origin_sample
        // and as the FFT sample count.
        EXPECT_EQ(origin_sample, r.k);
        EXPECT_EQ(fftsts.sample_num, r.k);
        EXPECT_EQ(val(MAIN_ACQ_MODE), r.acqMode);
        if (r.start >= 0) {
            // For CH2 alone the window start lands in START2 instead of START1.
            EXPECT_EQ(r.mode == 1 ? START2 : START1, r.start);
        }
        EXPECT_EQ(STOP_TP, r.stopAfter);
        // Interpolation drops the random_addr offset. That is why the interpolated row reads from
        // byte 20, where the equivalent-time row with the same 300 reads from 320.
        if (r.insert == 1) {
            EXPECT_EQ((r.mode == 1 ? ch2sts : ch1sts).random_addr, 0);
        }
    }
}

TEST_F(AcqDecodeTest, TimeBaseBelowMinus3RepeatsOneSample) {
    Header h;
    // Header time/div byte b gives code b − 5 throughout this file (byte 10 is code 5, byte 24 is
    // code 19), so byte 0 is code -5, below the lowest stored code.
    h.timediv = 0; // code -5
    h.randomAddr = 100;
    // With no step, every point reads byte 20 + random_addr = 120, and the 10s beside it catch a
    // step of one.
    chanRecord(buff1, h, {{119, 10}, {120, 200}, {121, 10}});
    WaveDataProcess(2520, 0);
    EXPECT_EQ(origin_sample, 0);
    EXPECT_EQ(val(MAIN_ACQ_MODE), 0);
    for (int i : {0, 1, 249}) {
        EXPECT_EQ(wave1[i], 72.0) << i;
    }
    EXPECT_EQ(ch1sts.timediv, -3); // stored code stays inside the time/div table
}

TEST_F(AcqDecodeTest, Ch1OnlyClearsTheAbsentRecordAndHidesItsMarker) {
    // Only bytes 20 to 3019 of the absent record are zeroed; the header bytes before 20 and byte
    // 3020 keep the 0x77 fill.
    std::memset(buff2, 0x77, BUFF_BYTES);
    Header h;
    chanRecord(buff1, h);
    WaveDataProcess(2520, 0);
    for (int i = 20; i < 3020; ++i) {
        ASSERT_EQ(buff2[i], 0) << i;
    }
    EXPECT_EQ(buff2[3020], 0x77);
    EXPECT_EQ(buff2[19], 0x77);
    EXPECT_TRUE(visible(MAIN_MARKER_CH1));
    EXPECT_FALSE(visible(MAIN_MARKER_CH2));
    ASSERT_EQ(plots().size(), 1u);
    // The one CH1 trace is drawn in 0x00FFFF from x = -125 with 250 points.
    EXPECT_EQ(plots()[0].color, 0x00FFFFu);
    EXPECT_EQ(plots()[0].firstX, -125.0);
    EXPECT_EQ(plots()[0].y.size(), 250u);
}

TEST_F(AcqDecodeTest, ModeSetsFlagsMarkersAndSwitches) {
    struct Row {
        signed char mode;
        // In these rows shown matters only to the two mode 2 rows, where it picks which channel's
        // active flag is set.
        int shown; // CH1 header byte 2
        int ch1Act, ch2Act, g1, g2;
        bool marker1, marker2;
        std::vector<int> undimmed, dimmedAfter;
        bool clears1, clears2;
    };
    const Row rows[] = {
        {0, 0, 1, 0, 1, 0, true, false, {85, 87, 68, 67}, {64, 65, 83, 84}, false, true},
        {1, 0, 0, 1, 0, 1, false, true, {64, 65, 83, 84}, {85, 87, 68, 67}, true, false},
        {2, 0, 1, 0, 1, 1, true, true, {68, 67, 64, 65, 85, 87}, {}, false, false},
        {2, 1, 0, 1, 1, 1, true, true, {68, 67, 64, 65, 83, 84}, {}, false, false},
        {3, 0, 0, 0, 0, 0, false, false, {}, {85, 87, 83, 84}, false, false},
        {-1, 0, 0, 0, 0, 0, false, false, {}, {85, 87, 83, 84}, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << int(r.mode) << " shown " << r.shown);
        freshRow();
        Header h;
        h.shown = r.shown;
        chanRecord(buff1, h);
        chanRecord(buff2, h);
        // Each row starts the eight controls opposite to what it expects: all dimmed when some
        // must end undimmed, all undimmed when none must. This way dimmedAfter proves that the
        // call dimmed them.
        for (int ctrl : {85, 87, 68, 67, 64, 65, 83, 84}) {
            SetCtrlAttribute(panelHandle, ctrl, ATTR_DIMMED, r.undimmed.empty() ? 0 : 1);
        }
        // 540 bytes for two channels and 270 for one both give 250 points per record.
        WaveDataProcess(r.mode == 2 ? 540 : 270, r.mode);
        EXPECT_EQ(ch1_act, r.ch1Act);
        EXPECT_EQ(ch2_act, r.ch2Act);
        EXPECT_EQ(G1_disp, r.g1);
        EXPECT_EQ(G2_disp, r.g2);
        EXPECT_EQ(visible(MAIN_MARKER_CH1), r.marker1);
        EXPECT_EQ(visible(MAIN_MARKER_CH2), r.marker2);
        EXPECT_FALSE(visible(MAIN_MARKER_MATH));
        for (int ctrl : r.undimmed) {
            EXPECT_FALSE(dimmed(ctrl)) << ctrl;
        }
        for (int ctrl : r.dimmedAfter) {
            EXPECT_TRUE(dimmed(ctrl)) << ctrl;
        }
        // Only the absent channel's record is zeroed from byte 20 on; the rows expecting no clear
        // rely on chanRecord leaving byte 20 non-zero.
        EXPECT_EQ(buff1[20] == 0, r.clears1);
        EXPECT_EQ(buff2[20] == 0, r.clears2);
        EXPECT_EQ(ch1sts.chnum, r.mode);
        EXPECT_EQ(ch2sts.chnum, r.mode);
        // One plot is drawn per displayed channel, and none for modes 3 and -1.
        EXPECT_EQ(plots().size(), static_cast<std::size_t>(r.g1 + r.g2));
        EXPECT_TRUE(dimmed(MAIN_INVERT_MATH));
        EXPECT_TRUE(visible(MAIN_RECORD_MSG));
    }
}

TEST_F(AcqDecodeTest, TwoChannelRecordWithCh2ShownKeepsCh1SwitchesAsTheyWere) {
    // Whatever dimmed state CH1's filter and invert switches held before, a two-channel record
    // showing CH2 keeps it and undims CH2's pair.
    for (int before : {0, 1}) {
        SCOPED_TRACE(before);
        freshRow();
        Header h;
        h.shown = 1;
        h.voltdiv = 2;
        h.position = 100;
        chanRecord(buff1, h);
        chanRecord(buff2, h);
        SetCtrlAttribute(panelHandle, MAIN_FILTER_CH1, ATTR_DIMMED, before);
        SetCtrlAttribute(panelHandle, MAIN_INVERT_CH1, ATTR_DIMMED, before);
        SetCtrlAttribute(panelHandle, MAIN_FILTER_CH2, ATTR_DIMMED, 1);
        SetCtrlAttribute(panelHandle, MAIN_INVERT_CH2, ATTR_DIMMED, 1);
        WaveDataProcess(540, 2);
        EXPECT_EQ(ch2_act, 1);
        EXPECT_EQ(dimmed(MAIN_FILTER_CH1), before == 1);
        EXPECT_EQ(dimmed(MAIN_INVERT_CH1), before == 1);
        EXPECT_FALSE(dimmed(MAIN_FILTER_CH2));
        EXPECT_FALSE(dimmed(MAIN_INVERT_CH2));
        // The shared volts/div list takes CH2's yellow, and position byte 100 gives 126 − 100 =
        // 26.
        EXPECT_EQ(attr(MAIN_VOLTDIV_LIST, ATTR_TEXT_COLOR), 0xFFFF00);
        EXPECT_EQ(val(MAIN_VERT_POSITION), 26);
    }
}

TEST_F(AcqDecodeTest, ShownChannelAbove1LeavesTheActiveFlagsAsTheyWere) {
    // A shown byte of 4 matches neither channel, so the preset 0 and 1 must come back unchanged.
    Header h;
    h.shown = 4;
    chanRecord(buff1, h);
    chanRecord(buff2, h);
    ch1_act = 0;
    ch2_act = 1;
    WaveDataProcess(540, 2);
    EXPECT_EQ(ch1_act, 0);
    EXPECT_EQ(ch2_act, 1);
}

TEST_F(AcqDecodeTest, ClampedPositionShiftsTheSamplesAndSaturates) {
    struct Row {
        const char* why;
        int byte8;
        unsigned char flag;
        int position;
        int sample, shows;
        int markerTop;
    };
    // Position is 126 − byte 8, clamped to ±100, and d is what the clamp removed. The point-0
    // sample (byte 23) shows as byte − 128 − d, saturated to -128..127. For example, byte 0 gives
    // raw 126 and d 26, so sample 228 shows 100 − 26 = 74; byte 255 gives raw -129 and d -29, so
    // sample 0 shows -128 + 29 = -99. direction_flag 1 or 2 pins at +100 or -100 with d 0.
    const Row rows[] = {
        {"byte 0: +126 clamped, d 26", 0, 0, 100, 228, 74, kTopAt100},
        {"byte 0: bottom sample saturates", 0, 0, 100, 0, -128, kTopAt100},
        {"byte 255: -129 clamped, d -29", 255, 0, -100, 0, -99, kTopAtMinus100},
        {"byte 255: top sample saturates", 255, 0, -100, 255, 127, kTopAtMinus100},
        {"pinned at +100 whatever byte 8 holds: d 0", 200, 1, 100, 228, 100, kTopAt100},
        {"pinned at -100: d 0", 0, 2, -100, 28, -100, kTopAtMinus100},
        {"inside the range: d 0", 100, 0, 26, 0, -128, kTopAt26},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        freshRow();
        Header h;
        h.position = r.byte8;
        chanRecord(buff1, h, {{23, r.sample}});
        direction_flag = r.flag;
        WaveDataProcess(2520, 0);
        EXPECT_EQ(ch1sts.position, r.position);
        EXPECT_EQ(wave1[0], r.shows);
        EXPECT_EQ(markerTops(), (MarkerTops{r.markerTop, kTopAt0, kTopAt0}));
    }
}

TEST_F(AcqDecodeTest, Ch1SettingsReachItsStateAndControls) {
    Header h;
    h.probe = 1;
    h.voltdiv = 4;
    h.position = 100;
    h.invert = 1;
    h.coupling = 3;
    h.bwlimit = 2;
    h.horizontal = 200;
    h.randomAddr = 0x1234;
    chanRecord(buff1, h);
    ch1sts.insert = 1;
    ch1sts.filtS = 1;
    ch2sts.filtM = 3;
    WaveDataProcess(2520, 0);
    // With probe code 1 the list shows the knob's 4 plus 3 = 7, while the knob keeps the raw 4.
    EXPECT_EQ(ch1sts.voltdiv, 7);
    EXPECT_EQ(ch1sts.probe, 1);
    EXPECT_EQ(ch1sts.position, 26);
    EXPECT_EQ(ch1sts.convert_s, 1);
    EXPECT_EQ(ch1sts.dc_ac_s, 3);
    EXPECT_EQ(ch1sts.bandlimit_s, 2);
    EXPECT_EQ(ch1sts.random_addr, 0x1234);
    // Horizontal byte 200 gives 200 − 125 = 75 for horizon_p and the trigger reference; byte 0
    // gives -125 in the next test.
    EXPECT_EQ(ch1sts.horizon_p, 75);
    EXPECT_EQ(ch1sts.timediv, 5);
    EXPECT_EQ(ch2sts.timediv, 5);
    EXPECT_EQ(stimediv, 5);
    EXPECT_EQ(mchsts.horizon_p, 75);
    EXPECT_EQ(rate_for_wave, 0.8);
    EXPECT_EQ(strigpos, 75.0);
    // The length is 2520 − 20 bytes, and the decode resets filtS and filtM to 0.
    EXPECT_EQ(ch1sts.lenth, 2500u);
    EXPECT_EQ(ch1sts.filtS, 0);
    EXPECT_EQ(ch2sts.filtM, 0);
    struct Expect {
        int ctrl, value;
    };
    const Expect values[] = {
        {MAIN_VOLTDIV_KNOB, 4},    {MAIN_VOLTDIV_LIST, 7},   {MAIN_VERT_POSITION, 26},
        {MAIN_HORIZ_POSITION, 75}, {MAIN_HORIZ_READOUT, 75}, {MAIN_TIMEDIV_KNOB, 5},
        {MAIN_TIMEDIV_LIST, 5},    {MAIN_INVERT_CH1, 1},     {MAIN_INVERT_CH1_LED, 1},
        {MAIN_FILTER_CH1, 0},      {MAIN_FILTER_CH1_LED, 0}, {MAIN_FILTER_MODE_CH1, 0},
        {MAIN_COUPLING_CH1, 3},    {MAIN_BWLIMIT_CH1, 2},    {MAIN_INTERPOLATION, 1},
        {MAIN_PROBE_CH1, 1},
    };
    for (const Expect& e : values) {
        EXPECT_EQ(val(e.ctrl), e.value) << e.ctrl;
    }
    // CH1's settings are shown in cyan 0x00FFFF, and CH1's marker sits at position 26.
    EXPECT_EQ(attr(MAIN_TIMEDIV_KNOB, ATTR_TEXT_COLOR), 0x00FFFF);
    EXPECT_EQ(markerTops(), (MarkerTops{kTopAt26, kTopAt0, kTopAt0}));
}

TEST_F(AcqDecodeTest, HorizontalByte0GivesTheNotSetHorizontalReference) {
    Header h;
    h.horizontal = 0;
    chanRecord(buff1, h);
    WaveDataProcess(2520, 0);
    EXPECT_EQ(strigpos, -125.0);
}

TEST_F(AcqDecodeTest, OutOfTableCodesAreClamped) {
    Header h;
    h.probe = 3;
    h.voltdiv = 250;
    h.timediv = 255;
    chanRecord(buff1, h);
    WaveDataProcess(2520, 0);
    // Volts/div 250 with probe 3 lands at the list's top, 19. Time/div byte 255 lands at code 27,
    // which reads as scan with step 5, like code 19.
    EXPECT_EQ(ch1sts.voltdiv, 19);
    EXPECT_EQ(ch1sts.timediv, 27);
    EXPECT_EQ(stimediv, 27);
    EXPECT_EQ(val(MAIN_ACQ_MODE), 2);
    EXPECT_EQ(origin_sample, 5);
}

TEST_F(AcqDecodeTest, LengthFollowsTheByteCount) {
    struct Row {
        int n;
        signed char mode;
        unsigned int lenth;
    };
    // One channel gives n − 20 points and two give n/2 − 20: 270 → 250, 540 → 250, 20048 → 20028.
    // Too few bytes floor at 0 (10 → -10, 30 → -5). 70000 for two channels (34980) is capped at
    // 32748.
    const Row rows[] = {{540, 2, 250}, {270, 0, 250}, {5040, 2, 2500},  {20048, 0, 20028},
                        {10, 0, 0},    {30, 2, 0},    {70000, 1, 32748}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "n " << r.n << " mode " << int(r.mode));
        freshRow();
        chanRecord(buff1, Header{});
        chanRecord(buff2, Header{});
        WaveDataProcess(r.n, r.mode);
        if (r.mode != 1) {
            EXPECT_EQ(ch1sts.lenth, r.lenth);
        }
        if (r.mode != 0) {
            EXPECT_EQ(ch2sts.lenth, r.lenth);
        }
    }
}

TEST_F(AcqDecodeTest, TwoChannelsWithDifferentTimeBasesIndexBothByCh2sCode) {
    Header h1;
    h1.timediv = 4; // code -1: k 8
    Header h2;
    h2.timediv = 10; // code 5: k 10
    chanRecord(buff1, h1);
    chanRecord(buff2, h2);
    // CH1's record still steps by its own 8 from byte 23 (31 = 23 + 8), while CH2 steps by 10 (33,
    // 2513). The stored time codes, origin_sample and acquisition mode follow CH2's code 5.
    plant(buff1, 23, 31, 23 + 8 * 249);
    plant(buff2, 23, 33, 2513);
    WaveDataProcess(5040, 2);
    EXPECT_EQ(wave1[1], 73.0);
    EXPECT_EQ(wave1[249], 74.0);
    EXPECT_EQ(wave2[1], 73.0);
    EXPECT_EQ(wave2[249], 74.0);
    EXPECT_EQ(ch1sts.timediv, 5);
    EXPECT_EQ(origin_sample, 10);
    EXPECT_EQ(val(MAIN_ACQ_MODE), 1);
}

TEST_F(AcqDecodeTest, NoChannelModeStillEmptiesTheGraphAndCopiesTheTraces) {
    PlotWaveform(panelHandle, MAIN_GRAPH, wave1, 10, VAL_DOUBLE, 1.0, 0.0, -125, 1, VAL_THIN_LINE,
                 VAL_NO_POINT, VAL_SOLID, 1, 0x00FF00);
    SetCtrlAttribute(panelHandle, MAIN_MARKER_MATH, ATTR_VISIBLE, 1);
    wave1[0] = 5.0;
    wave2[249] = -6.0;
    // Mode 3 names no channel, so the preloaded plot and math marker are removed. Even so, wave1
    // and wave2 are still copied to swave1 and swave2, and all three markers go to position 0.
    WaveDataProcess(540, 3);
    EXPECT_TRUE(plots().empty());
    EXPECT_FALSE(visible(MAIN_MARKER_CH1));
    EXPECT_FALSE(visible(MAIN_MARKER_MATH));
    EXPECT_EQ(ch1sts.chnum, 3);
    EXPECT_EQ(swave1[0], 5.0);
    EXPECT_EQ(swave2[249], -6.0);
    EXPECT_EQ(markerTops(), (MarkerTops{kTopAt0, kTopAt0, kTopAt0}));
}

TEST_F(AcqDecodeTest, NothingHeldStopsAfterTheSwitchesAndFilters) {
    receive_flag = 0;
    ch1sts.chnum = 2;
    ch1sts.filtS = 1;
    ch2sts.filtM = 2;
    std::memset(buff2, 0x77, BUFF_BYTES);
    chanRecord(buff1, Header{});
    // With receive_flag 0 the absent CH2 record is still zeroed and the filters reset. However,
    // chnum keeps its old 2, nothing is plotted and no marker is placed.
    WaveDataProcess(2520, 0);
    EXPECT_TRUE(plots().empty());
    EXPECT_EQ(ch1sts.chnum, 2);
    EXPECT_EQ(buff2[20], 0);
    EXPECT_EQ(buff2[3019], 0);
    EXPECT_EQ(ch1sts.filtS, 0);
    EXPECT_EQ(ch2sts.filtM, 0);
    EXPECT_EQ(markerTops(), kUnplaced);
    EXPECT_EQ(ch1_act, 1);
}

TEST_F(AcqDecodeTest, TracesAreCopiedAndPlottedFromTheCallersGeometry) {
    chanRecord(buff1, Header{}, {{23, 150}});
    ch1sts.start_addr = -100;
    ch1sts.total_dot = 200;
    // start_addr and total_dot are the caller's geometry: the plot starts at x = -100 with 200
    // points, and mchsts takes the same values. swave1[0] is 150 − 128 = 22.
    WaveDataProcess(2520, 0);
    ASSERT_EQ(plots().size(), 1u);
    EXPECT_EQ(plots()[0].firstX, -100.0);
    EXPECT_EQ(plots()[0].y.size(), 200u);
    EXPECT_EQ(CH1PlotHandle, plots()[0].handle);
    EXPECT_EQ(swave1[0], 22.0);
    EXPECT_EQ(mchsts.start_addr, -100);
    EXPECT_EQ(mchsts.total_dot, 200);
}

} // namespace
