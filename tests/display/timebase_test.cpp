// SPDX-License-Identifier: MIT
// Time-base change: the step and limit table, the extents and rebuilt points
// from planted record bytes, the horizontal memory, refusals that leave every
// state as it was, and the inversion, filter and math trace put back after a
// change.
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "display/bunshift.h"
#include "display_fixture.h"
#include "timebase_fixture.h"

namespace {

using displaytest::build_record;
using displaytest::Header;
using displaytest::kFiller;
using displaytest::kNyquist;
using displaytest::kUntouched;
using displaytest::mark_results;
using displaytest::TimebaseFixture;

// The popup text a change refused at the limits must show; the expectation matches it character
// for character.
constexpr char kLimit[] = "Operation at limint!";
constexpr char kInterp[] = "Can't be extended when interpolation.";

// Adds to the time-base fixture a way to recompute one channel's filtered trace by hand, so a test
// can check that the filter ran exactly once.
class TimebaseTest : public TimebaseFixture {
  protected:
    // The channel's trace as rebuilt at the shown code (before any filter)
    // put through the filter once by hand, with the cut-off given here.
    static std::vector<double> filtered_once(int channel, double upper) {
        // Channel 0 picks the CH1 arrays; any other value picks CH2.
        double* trace = channel == 0 ? wave1 : wave2;
        const double* rebuilt = channel == 0 ? swave1 : swave2;
        // Both channels take the same extents after a change, so CH1's point count serves for
        // either one.
        const int n = ch1sts.total_dot;
        // Keeps the shown trace, because the filter is run on the trace array itself and the
        // helper must leave that array as it found it.
        const std::vector<double> shown(trace, trace + n);
        // Starts from the unfiltered rebuilt points, so the result is a single pass and not a
        // filter applied on top of an earlier one.
        std::copy_n(rebuilt, n, trace);
        Filt_operation(0, upper, 0, channel);
        std::vector<double> once(trace, trace + n);
        // Puts the shown trace back, so the test's later checks and plots see the state the change
        // left.
        std::copy(shown.begin(), shown.end(), trace);
        return once;
    }
};

// Everything a refused change must leave as it was.
struct Snapshot {
    // Parameter records are copied whole, but same_record compares only some of their fields.
    _paraitem ch1, ch2;
    _mathpara mch;
    // Whole arrays are kept, not just the shown points, so a write past the shown extent is caught
    // as well.
    std::vector<double> w1, w2, s1, s2;
    // Plot handles in graph order; a replot gets a new handle, so equal lists mean nothing was
    // deleted or drawn again.
    std::vector<int> plots;
    int stimediv;
    double strigpos;
    int sampleNum;

    static Snapshot take() {
        Snapshot s{ch1sts,
                   ch2sts,
                   mchsts,
                   {wave1, wave1 + WAVE_POINTS},
                   {wave2, wave2 + WAVE_POINTS},
                   {swave1, swave1 + WAVE_POINTS},
                   {swave2, swave2 + WAVE_POINTS},
                   {},
                   ::stimediv,
                   ::strigpos,
                   fftsts.sample_num};
        // Lists every plot on the main graph, not only the channel plots.
        for (const auto& p : uitest::plots(panelHandle, MAIN_GRAPH)) {
            s.plots.push_back(p.handle);
        }
        return s;
    }
};

// Compares the eight fields a change rewrites; filter settings, probe and other fields are not
// checked here.
bool same_record(const _paraitem& a, const _paraitem& b) {
    return a.timediv == b.timediv && a.horizon_p == b.horizon_p && a.start_addr == b.start_addr &&
           a.total_dot == b.total_dot && a.lenth == b.lenth && a.voltdiv == b.voltdiv &&
           a.position == b.position && a.convert_s == b.convert_s;
}

// Takes a fresh snapshot and compares it with the stored one; for the math channel only its
// horizontal position is compared.
void expect_unchanged(const Snapshot& before) {
    const Snapshot now = Snapshot::take();
    EXPECT_TRUE(same_record(now.ch1, before.ch1));
    EXPECT_TRUE(same_record(now.ch2, before.ch2));
    EXPECT_EQ(now.mch.horizon_p, before.mch.horizon_p);
    EXPECT_EQ(now.w1, before.w1);
    EXPECT_EQ(now.w2, before.w2);
    EXPECT_EQ(now.s1, before.s1);
    EXPECT_EQ(now.s2, before.s2);
    EXPECT_EQ(now.plots, before.plots);
    EXPECT_EQ(now.stimediv, before.stimediv);
    EXPECT_EQ(now.strigpos, before.strigpos);
    EXPECT_EQ(now.sampleNum, before.sampleNum);
}

// ---------------------------------------------------------------------------
// Step and limits.

enum class Outcome { Accepted, Limit, Interpolation };

// A is the record's time-base code and T the requested one; I, origin and channels describe the
// record and are passed straight to acquire.
struct StepRow {
    int A, I, T, origin, channels;
    Outcome outcome;
    // k is the expected sample step, and points and start the shown extent; start is minus half of
    // points, rounded toward zero, so 125 points start at -62.
    int k, points, start; // when accepted
    // In every row this is T minus A, and limit refusals included (5 to 9 gives 4); only the
    // Interpolation rows expect 0.
    int baseDelta;        // after the call
};

TEST_F(TimebaseTest, StepAndLimitTable) {
    using enum Outcome;
    const StepRow rows[] = {
        {3, 0, 2, 10, 0, Accepted, 4, 250, -125, -1},
        {4, 0, 1, 10, 0, Accepted, 1, 2500, -1250, -3},
        {2, 0, 1, 2, 2, Accepted, 1, 250, -125, -1},
        {5, 0, 6, 10, 0, Accepted, 25, 100, -50, 1},
        {5, 0, 8, 10, 0, Accepted, 100, 25, -12, 3},
        {5, 0, 9, 10, 0, Limit, 0, 0, 0, 4},
        {1, 0, 0, 10, 0, Limit, 0, 0, 0, -1},
        {18, 0, 19, 10, 0, Limit, 0, 0, 0, 1},
        {19, 0, 18, 5, 0, Limit, 0, 0, 0, -1},
        {20, 0, 21, 5, 0, Accepted, 12, 208, -104, 1},
        {22, 0, 20, 5, 0, Accepted, 1, 2500, -1250, -2},
        {22, 0, 19, 5, 0, Limit, 0, 0, 0, -3},
        {24, 0, 27, 5, 0, Accepted, 50, 50, -25, 3},
        {25, 0, 27, 5, 0, Accepted, 25, 100, -50, 2},
        {-3, 1, -2, 1, 0, Accepted, 2, 125, -62, 1},
        {-3, 1, 0, 1, 0, Accepted, 10, 25, -12, 3},
        {-1, 1, 0, 1, 0, Limit, 0, 0, 0, 1},
        {-1, 1, -2, 1, 0, Interpolation, 0, 0, 0, 0},
        {0, 1, 0, 1, 0, Limit, 0, 0, 0, 0},
        {0, 1, -1, 1, 0, Interpolation, 0, 0, 0, 0},
        {0, 0, -3, 20, 0, Accepted, 2, 250, -125, -3},
    };
    for (const StepRow& r : rows) {
        SCOPED_TRACE("A " + std::to_string(r.A) + " I " + std::to_string(r.I) + " T " +
                     std::to_string(r.T));
        freshRow();
        acquire({.A = r.A,
                 .I = r.I,
                 .origin = r.origin,
                 .channels = r.channels,
                 .lenth = r.I != 0 ? 250u : 2500u});
        const Snapshot before = Snapshot::take();
        // The expected popup is registered before the request, because the refusal shows it during
        // the call.
        if (r.outcome == Limit) {
            expect_refusal(kLimit);
        } else if (r.outcome == Interpolation) {
            expect_refusal(kInterp);
        }
        request(r.T);
        EXPECT_EQ(base_delta, r.baseDelta);
        // A refused change must leave all state as it was, and both time-base controls must show
        // the record's code A again.
        if (r.outcome != Accepted) {
            expect_unchanged(before);
            EXPECT_EQ(value(MAIN_TIMEDIV_KNOB), r.A);
            EXPECT_EQ(value(MAIN_TIMEDIV_LIST), r.A);
            continue;
        }
        EXPECT_EQ(fftsts.sample_num, r.k);
        EXPECT_EQ(ch1sts.total_dot, r.points);
        EXPECT_EQ(ch1sts.start_addr, r.start);
        EXPECT_EQ(ch2sts.total_dot, r.points);
        EXPECT_EQ(ch2sts.start_addr, r.start);
        EXPECT_EQ(ch1sts.timediv, r.T);
        EXPECT_EQ(ch2sts.timediv, r.T);
        EXPECT_EQ(stimediv, r.T);
        // The rebuilt CH1 plot must hold exactly the new points, with its first x at the new
        // start.
        const auto p = plot(CH1PlotHandle);
        EXPECT_EQ(p.y.size(), static_cast<std::size_t>(r.points));
        EXPECT_EQ(p.firstX, r.start);
    }
}

TEST_F(TimebaseTest, CodesAndRecordsOutsideTheTablesAreRefusedWithoutAnyChange) {
    struct Row {
        const char* what;
        int byte12;
        int channels;
        int T;
        int stimediv;
    };
    // Judging by the labels, byte 12 holds the record's code plus 5: 40 for code 35, 0 for -5 and
    // 10 for 5.
    const Row rows[] = {
        {"record code 35", 40, 0, 5, 5}, {"record code -5", 0, 0, 5, 5},
        {"channel code 7", 10, 7, 5, 5}, {"request 28", 10, 0, 28, 5},
        {"request -4", 10, 0, -4, 5},    {"shown code 40", 10, 0, 5, 40},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        freshRow();
        acquire({});
        // The header bytes are overwritten after acquire, so only the code under test is out of
        // range.
        buff1[6] = static_cast<unsigned char>(r.channels);
        buff1[12] = static_cast<unsigned char>(r.byte12);
        stimediv = r.stimediv;
        // A marker value: an out-of-table refusal must not touch base_delta, unlike a limit
        // refusal in the step table.
        base_delta = 42;
        // A filter and the math trace that an accepted change would apply
        // and compute again, plotting CH1 and the math result.
        ch1sts.filtS = 1;
        ch1sts.fretop = 1000;
        M_disp = 1;
        math_flag = 1;
        // Marks the result arrays, so all_untouched can prove the math trace was not computed
        // again.
        mark_results();
        const Snapshot before = Snapshot::take();
        expect_refusal(kLimit);
        // Base_shift is called directly here, so the refusal comes from the change itself.
        Base_shift(r.T);
        EXPECT_EQ(base_delta, 42);
        expect_unchanged(before);
        EXPECT_TRUE(displaytest::all_untouched(mwave, MWAVE_POINTS));
    }
}

TEST_F(TimebaseTest, NoDataOrNothingShownChangesNothing) {
    // Variant 0 says no data was received; variant 1 clears G1_disp.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        freshRow();
        acquire({});
        if (variant == 0) {
            receive_flag = 0;
        } else {
            G1_disp = 0;
        }
        base_delta = 9;
        const Snapshot before = Snapshot::take();
        request(9); // would be refused at the limits
        expect_unchanged(before);
        EXPECT_EQ(base_delta, 9);
        // Nothing resets the controls here, so they keep the requested 9, and no popup appears at
        // all.
        EXPECT_EQ(value(MAIN_TIMEDIV_KNOB), 9);
        EXPECT_EQ(value(MAIN_TIMEDIV_LIST), 9);
        EXPECT_TRUE(uitest::popupTranscript().empty());
    }
}

TEST_F(TimebaseTest, RefusalOfACh2OnlyRecordShowsCh2sCode) {
    // A record from CH2 alone, at the default code 5.
    acquire({.channels = 1});
    ch1sts.timediv = 3; // a stale CH1 code
    expect_refusal(kLimit);
    request(9);
    // The restored code comes from CH2, not from CH1's stale 3.
    EXPECT_EQ(value(MAIN_TIMEDIV_KNOB), 5);
    EXPECT_EQ(value(MAIN_TIMEDIV_LIST), 5);
}

// ---------------------------------------------------------------------------
// Extents and rebuilt points.

TEST_F(TimebaseTest, TriggerCentredRebuildReadsAroundTheTrigger) {
    // Triggered at byte 500 of a record taken at code 2.
    acquire({.A = 2, .origin = 4, .lenth = 2500, .stop = 500});
    for (int i = 0; i < 100; ++i) {
        // Plants every tenth sample, the bytes the rebuild at step 10 should read; each point
        // shows its byte minus 128.
        buff1[20 + 10 * i] = static_cast<unsigned char>(100 + i);
    }
    request(3);
    EXPECT_EQ(fftsts.sample_num, 10);
    EXPECT_EQ(ch1sts.lenth, 1000u);
    EXPECT_EQ(ch1sts.total_dot, 100);
    EXPECT_EQ(ch1sts.start_addr, -50);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(wave1[i], 100 + i - 128) << i;
    }
}

TEST_F(TimebaseTest, RebuildScalesToTheSettingsMadeSinceTheAcquisition) {
    acquire({.A = 5});
    // Header bytes 7 and 8 are changed after the acquisition.
    buff1[7] = 5;
    buff1[8] = 126;
    ch1sts.probe = 1; // acquired at code 5 + 3 = 8
    ch1sts.voltdiv = 9;
    ch1sts.position = 10;
    buff1[23] = 178;
    buff1[48] = 128;
    buff1[73] = 0;
    // The three planted bytes, 25 apart, become the first three points: CH1's shown points fit
    // (byte − 130) × 0.5 + 10, so 178 gives 34, 128 gives 9 and 0 gives -55.
    request(6);
    EXPECT_EQ(fftsts.sample_num, 25);
    EXPECT_EQ(ch1sts.total_dot, 100);
    EXPECT_EQ(ch1sts.start_addr, -50);
    EXPECT_EQ(wave1[0], 34);
    EXPECT_EQ(wave1[1], 9);
    EXPECT_EQ(wave1[2], -55);
    // The rebuilt copy stays unscaled, at the byte minus 128.
    EXPECT_EQ(swave1[0], 50);
    EXPECT_EQ(swave1[1], 0);
    EXPECT_EQ(swave1[2], -128);
    EXPECT_EQ(base_delta, 1);
    EXPECT_EQ(stimediv, 6);
    EXPECT_EQ(ch1sts.timediv, 6);
    EXPECT_EQ(ch2sts.timediv, 6);
    EXPECT_EQ(ch2sts.start_addr, -50);
    EXPECT_EQ(ch2sts.total_dot, 100);
    const auto p = plot(CH1PlotHandle);
    EXPECT_EQ(p.color, static_cast<unsigned>(COLOR_CH1));
    ASSERT_EQ(p.y.size(), 100u);
    EXPECT_EQ(p.y[0], 34);

    // The same code again rebuilds from the record all the same.
    request(5);
    EXPECT_EQ(ch1sts.total_dot, 250);
    EXPECT_EQ(ch1sts.start_addr, -125);
    EXPECT_EQ(swave1[0], 50);

    // A header code that the probe offset carries past the table (18 + 3) is
    // held to the last code, 5000 V: 2500 times the 2 V shown.
    buff1[7] = 18;
    request(6);
    // The same fit with a factor of 2500: 178 gives 48 × 2500 + 10.
    EXPECT_EQ(wave1[0], 2500 * 48 + 10);
    EXPECT_EQ(wave1[2], 2500 * -130 + 10);
}

TEST_F(TimebaseTest, EquivalentTimeRecordUsesTheRequestedCodesStep) {
    acquire({.A = 0, .origin = 20, .stop = 1000});
    // Point i reads byte 770 + 2i; byte 769 lies between the read bytes and must not appear.
    buff1[770] = 1;
    buff1[772] = 2;
    buff1[769] = 200;
    buff1[770 + 2 * 249] = 3;
    request(-3);
    EXPECT_EQ(fftsts.sample_num, 2);
    EXPECT_EQ(ch1sts.lenth, 5000u);
    EXPECT_EQ(ch1sts.total_dot, 250);
    EXPECT_EQ(ch1sts.start_addr, -125);
    EXPECT_EQ(wave1[0], 1 - 128);
    EXPECT_EQ(wave1[1], 2 - 128);
    EXPECT_EQ(wave1[249], 3 - 128);
}

TEST_F(TimebaseTest, PointsBeforeTheRecordAreDroppedFromTheFront) {
    acquire({.A = 2, .origin = 4, .stop = 100});
    // Point j reads byte 20 + 2j, so the first kept point is the first sample after the header.
    for (int j = 0; j < 175; ++j) {
        buff1[20 + 2 * j] = static_cast<unsigned char>(j);
    }
    // Header bytes the rebuild does not read as header: a point built from
    // one of them would show 0xEE.
    for (int b : {0, 1, 2, 3, 4, 5, 9, 10, 11, 14, 15, 16, 17, 18, 19}) {
        buff1[b] = 0xEE;
    }
    request(1);
    EXPECT_EQ(fftsts.sample_num, 2);
    EXPECT_EQ(ch1sts.start_addr, -50);
    EXPECT_EQ(ch1sts.total_dot, 175);
    EXPECT_EQ(ch2sts.start_addr, -50);
    EXPECT_EQ(ch2sts.total_dot, 175);
    for (int j = 0; j < 175; ++j) {
        ASSERT_EQ(wave1[j], j - 128) << j;
    }
    EXPECT_EQ(plot(CH1PlotHandle).y.size(), 175u);
}

TEST_F(TimebaseTest, PointsPastTheBufferAreDroppedFromTheEnd) {
    // The trigger near the record's end: the full-width trace centred on it
    // would read past the buffer.
    acquire({.A = 3, .origin = 10, .stop = 32700});
    buff1[32764] = 77;
    request(2);
    // k 4; 8175 points left of the trigger; point i reads 32220 + 4i.
    EXPECT_EQ(fftsts.sample_num, 4);
    // The points keep their start at -125, and the trace is cut after point 136, at byte 32764;
    // the next point would read 32768.
    EXPECT_EQ(ch1sts.start_addr, -125);
    EXPECT_EQ(ch1sts.total_dot, 137);
    EXPECT_EQ(wave1[136], 77 - 128);
    EXPECT_EQ(plot(CH1PlotHandle).y.size(), 137u);
}

TEST_F(TimebaseTest, TraceLongerThanTheArraysKeepsThePointsNearestTheCentre) {
    acquire({.A = 5, .lenth = 20000, .horizontal = 200});
    // Moves the horizontal position after the acquisition, together with strigpos.
    ch1sts.horizon_p = 75;
    strigpos = 75.0;
    // Bytes just before and just after the 6000 kept points are planted too, to catch a window
    // shifted by one.
    buff1[12897] = 1;
    buff1[12898] = 2;
    buff1[12899] = 3;
    buff1[12898 + 5999] = 4;
    buff1[12898 + 6000] = 5;
    request(2);
    EXPECT_EQ(fftsts.sample_num, 1);
    EXPECT_EQ(ch1sts.horizon_p, 125);
    EXPECT_EQ(value(MAIN_HORIZ_POSITION), 125);
    EXPECT_EQ(value(MAIN_HORIZ_READOUT), 125);
    EXPECT_EQ(strigpos, 750.0);
    EXPECT_EQ(ch1sts.total_dot, 6000);
    EXPECT_EQ(ch1sts.start_addr, -3000);
    EXPECT_EQ(wave1[0], 2 - 128);
    EXPECT_EQ(wave1[1], 3 - 128);
    EXPECT_EQ(wave1[5999], 4 - 128);
    EXPECT_EQ(plot(CH1PlotHandle).y.size(), 6000u);
    EXPECT_EQ(plot(CH1PlotHandle).firstX, -3000);
}

TEST_F(TimebaseTest, Ch2OnlyRecordGivesItsExtentsToCh1) {
    acquire({.channels = 1});
    buff2[23] = 200;
    request(6);
    EXPECT_EQ(ch2sts.total_dot, 100);
    EXPECT_EQ(ch2sts.start_addr, -50);
    EXPECT_EQ(ch1sts.total_dot, 100);
    EXPECT_EQ(ch1sts.start_addr, -50);
    EXPECT_EQ(ch1sts.lenth, 0u);
    EXPECT_EQ(wave2[0], 200 - 128);
    EXPECT_EQ(plot(CH2PlotHandle).y.size(), 100u);
    EXPECT_EQ(CH1PlotHandle, 0);
}

// ---------------------------------------------------------------------------
// Horizontal memory.

TEST_F(TimebaseTest, HorizontalPositionIsCarriedBetweenCodes) {
    struct Row {
        int stimediv, p;
        double strigpos;
        int T;
        int horizon;
        double strigposAfter;
        int points, start;
    };
    // Code 5 to 4 doubles strigpos (100 to 200), and 4 to 5 halves it (200 to 100, -25 to -12.5),
    // with -12.5 kept as the horizontal position -12; in each row start is minus half the points
    // plus the new position, as in -250 + 80 = -170.
    const Row rows[] = {
        {5, 100, 100.0, 4, 125, 200.0, 500, -125},
        {4, 125, 200.0, 5, 100, 100.0, 250, -25},
        {4, -25, -25.0, 5, -12, -12.5, 250, -137},
        {5, 40, -125.0, 4, 80, -125.0, 500, -170},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.p);
        freshRow();
        acquire({.A = 5});
        stimediv = r.stimediv;
        ch1sts.horizon_p = r.p;
        strigpos = r.strigpos;
        request(r.T);
        EXPECT_EQ(ch1sts.horizon_p, r.horizon);
        EXPECT_EQ(ch2sts.horizon_p, r.horizon);
        EXPECT_EQ(mchsts.horizon_p, r.horizon);
        EXPECT_EQ(value(MAIN_HORIZ_POSITION), r.horizon);
        EXPECT_EQ(value(MAIN_HORIZ_READOUT), r.horizon);
        EXPECT_EQ(strigpos, r.strigposAfter);
        EXPECT_EQ(ch1sts.total_dot, r.points);
        EXPECT_EQ(ch1sts.start_addr, r.start);
    }
}

// ---------------------------------------------------------------------------
// What is put back after the rebuild.

TEST_F(TimebaseTest, InversionComesBackOnEveryInvertedTrace) {
    acquire({.A = 5, .channels = 2});
    ch1_act = 1;
    // CH2 is marked inverted both in its record and on its two controls.
    ch2sts.convert_s = 1;
    set(MAIN_INVERT_CH2, 1);
    set(MAIN_INVERT_CH2_LED, 1);
    // Byte 178 rebuilds to 50, and CH2 shows it mirrored as -50.
    buff2[23] = 178;
    M_disp = 1;
    math_flag = 1;
    mchsts.opemode = 1; // CH1 - CH2
    mchsts.signalA = 0;
    mchsts.signalB = 1;
    mchsts.convert_s = 1;
    mchsts.position = 10;
    request(5);
    EXPECT_EQ(wave2[0], -50);
    EXPECT_EQ(swave2[0], 50);
    EXPECT_EQ(plot(CH2PlotHandle).y.at(0), -50);
    EXPECT_EQ(value(MAIN_INVERT_CH2), 1);
    EXPECT_EQ(value(MAIN_INVERT_CH2_LED), 1);
    // The inversion stays on record and on the controls after the change.
    EXPECT_EQ(ch2sts.convert_s, 1);
    // Computed from the shown traces, then mirrored once about 10:
    // CH1 is the filler, -38; CH2 is 50 and the filler -38, both mirrored.
    // -38 - -50 + 10 = 22 -> -2, and -38 - 38 + 10 = -66 -> 86.
    EXPECT_EQ(mwave[0], -2);
    EXPECT_EQ(mwave[1], 86);
    EXPECT_EQ(plot(MPlotHandle).y.at(0), -2);
    EXPECT_EQ(plot(MPlotHandle).y.at(1), 86);
    EXPECT_EQ(mchsts.convert_s, 1);
}

TEST_F(TimebaseTest, ActiveInvertedChannelIsMirroredAndPlottedOnce) {
    acquire({.A = 5});
    ch1sts.convert_s = 1;
    ch1sts.position = 5;
    // Byte 148 is 20 after the level of 128 is taken off.
    buff1[23] = 148; // 20
    request(6);
    EXPECT_EQ(wave1[0], -15); // 2 * 5 - (20 + 5)
    EXPECT_EQ(ch1sts.convert_s, 1);
    // A single plot means the mirrored channel was drawn once, not before and after the mirror.
    ASSERT_EQ(graph().size(), 1u);
    EXPECT_EQ(graph()[0].y.at(0), -15);
}

TEST_F(TimebaseTest, SpectrumIsRecomputedAfterTheChange) {
    acquire({.A = 5});
    M_disp = 1;
    fft_flag = 1;
    // Marks the results, so the checks below prove the spectrum was computed again.
    mark_results();
    request(6);
    // The frequency step at code 6 (5 us/div) with the step it reads the
    // record at (5 us / 2 us * 10 = 25): 25 / 5000 * 25 * 1e9 / 1000 * 25 Hz.
    EXPECT_EQ(fftsts.sample_num, 25);
    EXPECT_EQ(uitest::textValue(panelHandle, MAIN_FFT_FDIV), "3.13MHz/div");
    EXPECT_EQ(visible(MAIN_FFT_FDIV), 1);
    // The CH1 record holds the filler, -38 from its level, in every sample:
    // all of it lies in the constant term, 1024 * 38 / 128 / sqrt(2).
    EXPECT_NEAR(Fresult[0], 304.0 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(Fresult[1], 0.0, 1e-9);
    const auto spectrum = plot(MPlotHandle);
    ASSERT_EQ(spectrum.y.size(), 1024u);
    EXPECT_EQ(spectrum.y.at(0), Fresult[0]);
    EXPECT_EQ(spectrum.color, static_cast<unsigned>(COLOR_MATH));
}

TEST_F(TimebaseTest, FilterUndoStopsTheInterruptedChange) {
    acquire({.A = 13, .channels = 2});
    ch1sts.filtS = 1;
    ch1sts.filtM = 0;
    ch1sts.fretop = 12000;
    ch2sts.filtS = 1;
    ch2sts.filtM = 0;
    ch2sts.fretop = 5000;
    buff2[23] = 100;
    M_disp = 1;
    math_flag = 1;
    // At code 14 the display rate is 12.5 kHz, too slow for CH1's 12 kHz
    // cut-off; at 13 it is 25 kHz, fast enough for both.
    expect_refusal(kNyquist);
    request(14);
    EXPECT_EQ(ch1sts.timediv, 13);
    EXPECT_EQ(value(MAIN_TIMEDIV_KNOB), 13);
    EXPECT_EQ(value(MAIN_TIMEDIV_LIST), 13);
    // After the undo, 13 − 14 gives -1.
    EXPECT_EQ(base_delta, -1);
    EXPECT_EQ(ch1sts.total_dot, 250);
    EXPECT_EQ(swave2[0], 100 - 128);
    EXPECT_EQ(graph().size(), 3u); // CH1, CH2 and the math result, once each

    // Each channel went through its own filter once, at code 13.
    const std::vector<double> ch1(wave1, wave1 + 250);
    const std::vector<double> ch2(wave2, wave2 + 250);
    // The filter changed CH2, so the comparisons below cannot pass on unfiltered points.
    EXPECT_NE(ch2, std::vector<double>(swave2, swave2 + 250));
    EXPECT_EQ(plot(CH2PlotHandle).y, ch2);
    // Each channel matches a single pass of its own filter, so the attempt at code 14 left no
    // second filtering behind.
    EXPECT_EQ(ch1, filtered_once(0, 12000));
    EXPECT_EQ(ch2, filtered_once(1, 5000));
}

TEST_F(TimebaseTest, FilterFailingAtBothCodesShowsOneMessage) {
    acquire({.A = 13});
    ch1sts.filtS = 1;
    ch1sts.filtM = 0;
    // No code's display rate is fast enough for this cut-off, so the undo to 13 fails as well.
    ch1sts.fretop = 1e12;
    expect_refusal(kNyquist);
    request(14);
    EXPECT_EQ(uitest::popupTranscript().size(), 1u);
    EXPECT_EQ(ch1sts.timediv, 13);
    EXPECT_EQ(value(MAIN_TIMEDIV_KNOB), 13);
    EXPECT_EQ(value(MAIN_TIMEDIV_LIST), 13);
    // The failed filter leaves the rebuilt points shown as they are.
    EXPECT_EQ(std::vector<double>(wave1, wave1 + 250), std::vector<double>(swave1, swave1 + 250));
}

} // namespace
