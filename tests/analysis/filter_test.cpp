// SPDX-License-Identifier: MIT
// The FIR filter of a channel trace: its output against independently
// computed values, the Nyquist refusal with its undo, and the refusals of
// requests the design cannot follow.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/filt.h"
#include "fixture.h"

namespace {

using analysistest::AnalysisFixture;
using analysistest::kTitle;

// Absolute tolerance against the independently computed trace values.
constexpr double kTol = 1e-9;
// The popup text is compared verbatim, including its trailing space.
constexpr char kNyquist[] = "It doesn't satisfy the Nyquist Theorem! ";
// The popup text for requests refused before any design is made.
constexpr char kLimit[] = "Beyond the limit!\nSetup once more!";

class FilterTest : public AnalysisFixture {
  protected:
    // Tests call fresh() again between cases, so every case sees the same time base, trace length
    // and position.
    void SetUp() override {
        AnalysisFixture::SetUp();
        fresh();
    }

    // Valid data at 1 ms/div (25000 points per second), CH1 250 points from
    // -125 on its position line 10.
    static void fresh() {
        clear_state();
        receive_flag = 1;
        ch1sts.timediv = 13;
        ch2sts.timediv = 13;
        ch1sts.total_dot = 250;
        ch1sts.position = 10;
        ch1sts.start_addr = -125;
    }

    // Fills all WAVE_POINTS elements, beyond the trace length, so points past the trace can be
    // checked as untouched.
    template <typename F> static void set_wave(double* wave, F value) {
        for (int i = 0; i < static_cast<int>(WAVE_POINTS); ++i) {
            wave[i] = value(i);
        }
    }
    static void constant(double* wave, double v) {
        set_wave(wave, [v](int) { return v; });
    }

    // Stand-in for the time-base change: both channels take the code.
    static void undo_sets_timediv() {
        // base_shift_replacement runs in place of the time-base change, and the tests read the
        // codes it was called with from seams().base_shift.
        seams().base_shift_replacement = [](int code) {
            ch1sts.timediv = code;
            ch2sts.timediv = code;
        };
    }
};

TEST_F(FilterTest, LowAndHighPassOfAConstantTrace) {
    constant(wave1, 30);
    // A mode 0 low pass at 2500 on a constant 30 reads 30.0473865529 through the interior. The
    // first and last points read the lower values 28.7356344891 and 14.2953091081.
    Filt_operation(0, 2500, 0, 0);
    EXPECT_NEAR(wave1[0], 28.7356344891, kTol);
    for (int i = 23; i <= 222; ++i) {
        EXPECT_NEAR(wave1[i], 30.0473865529, kTol) << i;
    }
    EXPECT_NEAR(wave1[249], 14.2953091081, kTol);
    EXPECT_EQ(wave1[250], 30); // past the trace: untouched

    fresh();
    constant(wave1, 30);
    // Mode 1 takes its cut-off from the third argument, and the second is left at 0.
    Filt_operation(1, 0, 2500, 0);
    EXPECT_NEAR(wave1[0], 11.2643655109, kTol);
    EXPECT_NEAR(wave1[100], 9.95261344711, kTol);
    EXPECT_NEAR(wave1[249], 5.70469089186, kTol);
}

TEST_F(FilterTest, OutputLiesTwoPointsLeftOfTheInput) {
    // A single spike at index 100 on a base of 10 comes out peaking two points earlier, at 98,
    // with equal values on each side: 97 and 99, then 96 and 100.
    set_wave(wave1, [](int i) { return i == 100 ? 110.0 : 10.0; });
    Filt_operation(0, 2500, 0, 0);
    EXPECT_NEAR(wave1[98], 30, kTol);
    EXPECT_NEAR(wave1[97], 28.6419208415, kTol);
    EXPECT_NEAR(wave1[99], 28.6419208415, kTol);
    EXPECT_NEAR(wave1[96], 24.9177852217, kTol);
    EXPECT_NEAR(wave1[100], 24.9177852217, kTol);
}

TEST_F(FilterTest, CutOffAtHalfTheRatePassesEverything) {
    set_wave(wave1, [](int i) { return 10.0 + i; });
    // At fs/2 the ramp comes back shifted two points left: wave1[0] holds 12 from index 2 and
    // wave1[247] holds 259 from index 249. The last two points read 10.
    Filt_operation(0, 12500, 0, 0);
    EXPECT_NEAR(wave1[0], 12, kTol);
    EXPECT_NEAR(wave1[100], 112, kTol);
    EXPECT_NEAR(wave1[247], 259, kTol);
    EXPECT_NEAR(wave1[248], 10, kTol);
    EXPECT_NEAR(wave1[249], 10, kTol);
    EXPECT_EQ(nyquist_failed, 0);
}

TEST_F(FilterTest, PassBandAndStopBandOfALowPass) {
    // A period of 40 samples is 25000/40 = 625 Hz, inside the 2500 pass band. The period of 4
    // below is 6250 Hz, in the stop band, where only the offset 10 remains, to within 1.2e-3.
    set_wave(wave1,
             [](int i) { return 10.0 + 50.0 * std::cos(2.0 * std::numbers::pi * i / 40.0); });
    Filt_operation(0, 2500, 0, 0);
    EXPECT_NEAR(wave1[100], -37.4744038215, kTol);

    fresh();
    set_wave(wave1, [](int i) { return 10.0 + 50.0 * std::cos(std::numbers::pi * i / 2.0); });
    Filt_operation(0, 2500, 0, 0);
    for (int i = 25; i <= 220; ++i) {
        EXPECT_LE(std::abs(wave1[i] - 10.0), 1.2e-3) << i;
    }
}

TEST_F(FilterTest, FilteringTwiceFiltersTwice) {
    constant(wave1, 30);
    // The second pass filters the already filtered trace, so the interior goes from 30 to 30.047
    // and then to about 30.095.
    Filt_operation(0, 2500, 0, 0);
    Filt_operation(0, 2500, 0, 0);
    EXPECT_NEAR(wave1[100], 30.0948853801, kTol);
}

TEST_F(FilterTest, ReplotsTheChannelAndLeavesTheUnfilteredCopy) {
    constant(wave1, 30);
    constant(swave1, 7);
    const double y[] = {1, 2};
    // A two-point CH1 plot already exists, and filtering must replace it with one 250-point plot
    // that starts at start_addr, -125.
    CH1PlotHandle =
        PlotWaveform(panelHandle, MAIN_GRAPH, y, 2, VAL_DOUBLE, 1, 0, 0, 1, 0, 9, 0, 1, COLOR_CH1);
    G1_disp = 1;
    Filt_operation(0, 2500, 0, 0);
    auto plots = graph();
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].handle, CH1PlotHandle);
    EXPECT_EQ(plots[0].color, static_cast<unsigned>(COLOR_CH1));
    EXPECT_EQ(plots[0].firstX, -125);
    ASSERT_EQ(plots[0].y.size(), 250u);
    EXPECT_NEAR(plots[0].y[100], 30.0473865529, kTol);
    EXPECT_EQ(G1_disp, 1);
    EXPECT_EQ(swave1[100], 7);

    // A hidden CH2 is drawn and marked shown; CH1's time base gives the rate.
    ch2sts.timediv = 14;
    ch2sts.total_dot = 250;
    ch2sts.start_addr = -125;
    constant(wave2, 5);
    // At CH1's rate of 25000 a cut-off of 12500 passes the constant 5 unchanged.
    Filt_operation(0, 12500, 0, 1);
    plots = graph();
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[1].color, static_cast<unsigned>(COLOR_CH2));
    EXPECT_EQ(G2_disp, 1);
    EXPECT_NEAR(wave2[100], 5, kTol);
    EXPECT_EQ(nyquist_failed, 0);
}

TEST_F(FilterTest, UnusedCutOffIsNotTested) {
    // Mode 0 uses only the second argument and mode 1 only the third, so 99999 in the unused slot
    // raises no Nyquist refusal.
    const double request[][3] = {{0, 12500, 99999}, {1, 99999, 12500}};
    for (const auto& r : request) {
        fresh();
        constant(wave1, 30);
        Filt_operation(static_cast<int>(r[0]), r[1], r[2], 0);
        EXPECT_EQ(nyquist_failed, 0) << r[0];
        EXPECT_NE(wave1[249], 30) << r[0];
    }
}

TEST_F(FilterTest, NyquistRefusalTakesTheTimeBaseChangeBack) {
    const double requests[][3] = {
        {0, 12500.0001, 0}, {1, 0, 12500.5}, {2, 12600, 100}, {3, 5000, 12600}};
    for (const auto& r : requests) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(r[0])));
        fresh();
        undo_sets_timediv();
        // With base_delta 1 the undo moves the time base from 13 to 13 − 1 = 12. That code reaches
        // the knob and the list, while the trace and graph are left untouched.
        base_delta = 1;
        constant(wave1, 30);
        uitest::expectPopup(uitest::expectMessage(kTitle, kNyquist));
        Filt_operation(static_cast<int>(r[0]), r[1], r[2], 0);
        uitest::verifyPopupsDone();
        EXPECT_EQ(seams().base_shift, std::vector<int>{12});
        EXPECT_EQ(nyquist_failed, 1);
        EXPECT_EQ(main_int(MAIN_TIMEDIV_KNOB), 12);
        EXPECT_EQ(main_int(MAIN_TIMEDIV_LIST), 12);
        EXPECT_EQ(wave1[0], 30);
        EXPECT_EQ(wave1[249], 30);
        EXPECT_TRUE(graph().empty());
    }
}

TEST_F(FilterTest, RequestsTheDesignCannotFollowAreRefused) {
    // Each of these is refused: equal band edges, a band stop given 5000 then 6000, zero or
    // negative cut-offs, modes 4 and -1, and a NaN cut-off. Each shows the limit popup, sets
    // nyquist_failed and calls no time-base change.
    const double requests[][3] = {{2, 5000, 5000}, {3, 5000, 6000}, {0, 0, 0},  {1, 0, -3},
                                  {4, 1000, 100},  {-1, 1000, 100}, {0, NAN, 0}};
    for (const auto& r : requests) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(r[0])) + " " + std::to_string(r[1]) +
                     " " + std::to_string(r[2]));
        fresh();
        constant(wave1, 30);
        const double y[] = {1, 2};
        // The existing two-point plot must still be there afterwards, showing that a refused
        // request does not replot.
        CH1PlotHandle = PlotWaveform(panelHandle, MAIN_GRAPH, y, 2, VAL_DOUBLE, 1, 0, 0, 1, 0, 9, 0,
                                     1, COLOR_CH1);
        G1_disp = 1;
        uitest::expectPopup(uitest::expectMessage(kTitle, kLimit));
        Filt_operation(static_cast<int>(r[0]), r[1], r[2], 0);
        uitest::verifyPopupsDone();
        EXPECT_EQ(nyquist_failed, 1);
        EXPECT_TRUE(seams().base_shift.empty());
        EXPECT_EQ(wave1[0], 30);
        EXPECT_EQ(wave1[100], 30);
        ASSERT_EQ(graph().size(), 1u);
        EXPECT_EQ(graph()[0].y.size(), 2u);
    }
}

TEST_F(FilterTest, WithoutDataNothingChanges) {
    for (int before : {0, 1}) {
        fresh();
        receive_flag = 0;
        // Without data, nyquist_failed keeps whichever value it had, 0 or 1, even for a request
        // that breaks Nyquist.
        nyquist_failed = before;
        constant(wave1, 30);
        Filt_operation(0, 99999, 0, 0); // would break Nyquist
        Filt_operation(0, 2500, 0, 0);
        EXPECT_EQ(nyquist_failed, before);
        EXPECT_EQ(wave1[0], 30);
        EXPECT_TRUE(graph().empty());
        EXPECT_TRUE(seams().base_shift.empty());
    }
}

TEST_F(FilterTest, RefusalInsideTheUndoShowsNoSecondMessage) {
    base_delta = 0; // the undo lands on the same code, where the filter fails again
    ch1sts.filtS = 1;
    // The replacement calls Filt_operation again with the same failing cut-off. Only one shift, to
    // 13, and only one popup may result.
    seams().base_shift_replacement = [](int code) {
        ch1sts.timediv = code;
        Filt_operation(0, 20000, 0, 0); // the time-base chain re-applies the filter
    };
    constant(wave1, 30);
    uitest::expectPopup(uitest::expectMessage(kTitle, kNyquist));
    Filt_operation(0, 20000, 0, 0);
    EXPECT_EQ(seams().base_shift, std::vector<int>{13});
    EXPECT_EQ(uitest::popupTranscript().size(), 1u);
    EXPECT_EQ(nyquist_failed, 1);

    // The guard is released: the next user action gets its own message.
    seams().base_shift_replacement = [](int) {};
    uitest::expectPopup(uitest::expectMessage(kTitle, kNyquist));
    Filt_operation(0, 20000, 0, 0);
    EXPECT_EQ(uitest::popupTranscript().size(), 2u);
}

TEST_F(FilterTest, LongTracesStayInsideTheTraceArray) {
    // These lengths are clamped to WAVE_POINTS. Filtering and plotting stop at the last element,
    // which reads the same 14.2953091081 as the end of the 250-point trace.
    for (int n : {4000, 6000, 7000}) {
        SCOPED_TRACE(n);
        fresh();
        ch1sts.total_dot = n;
        constant(wave1, 30);
        Filt_operation(0, 2500, 0, 0);
        const int last = std::min(n, static_cast<int>(WAVE_POINTS)) - 1;
        EXPECT_NEAR(wave1[100], 30.0473865529, kTol);
        EXPECT_NEAR(wave1[last], 14.2953091081, kTol);
        EXPECT_EQ(graph().back().y.size(), static_cast<std::size_t>(last + 1));
    }
    // An empty trace filters nothing and plots nothing.
    fresh();
    // A zero-length trace leaves wave1 at 30 and does not set nyquist_failed.
    ch1sts.total_dot = 0;
    constant(wave1, 30);
    Filt_operation(0, 2500, 0, 0);
    EXPECT_EQ(wave1[0], 30);
    EXPECT_EQ(nyquist_failed, 0);
}

} // namespace
