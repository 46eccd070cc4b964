// SPDX-License-Identifier: MIT
// Volts/div rescale and invert of the active trace.
#include <algorithm>

#include "display/bunshift.h"
#include "display_fixture.h"

namespace {

using displaytest::DisplayFixture;

// Drives Voltdiv_shift and Convert_shift on the active trace: CH1, CH2, the math result in sum or
// product mode, or the spectrum. A rescale maps each point p to position + (p - position) × old
// volts/div ÷ new, stores the new code and replots. A code outside the trace's table, or math with
// no result, leaves everything alone. An invert mirrors the points about the position. Setting
// math back recomputes it from the channels instead of mirroring again.
class RescaleTest : public DisplayFixture {};

enum class Trace { Ch1, Ch2, MathSum, MathProduct, Spectrum };

TEST_F(RescaleTest, ActiveTraceIsRescaledAboutItsPosition) {
    struct Row {
        Trace trace;
        int position, code, newCode;
        double before, after;
        int dots = 3; // total_dot of a channel or math trace
    };
    // Row one: code 5 to 6 halves, so (60 - 20) × 0.5 + 20 = 40. A point on the position, as in
    // row two, stays put. Spectrum row: (-40 + 50) × 2 - 50 = -30.
    const Row rows[] = {
        {Trace::Ch1, 20, 5, 6, 60, 40},
        {Trace::Ch1, 20, 5, 6, 20, 20},
        {Trace::Ch2, 0, 8, 7, 13, 26},
        {Trace::MathProduct, 10, 26, 27, 30, 20},
        {Trace::MathSum, 0, 9, 8, 7, 14},
        {Trace::Spectrum, -50, 9, 8, -40, -30},
        // Longer than the math array: its 3000 points, and nothing past them.
        {Trace::MathSum, 0, 9, 8, 7, 14, 6000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.trace));
        freshRow();
        double* y = nullptr;
        int* code = nullptr;
        int* handle = nullptr;
        int n = r.dots;
        // Channel traces hold WAVE_POINTS, and the math and spectrum cases swap in their own
        // capacities.
        std::size_t capacity = WAVE_POINTS;
        switch (r.trace) {
        case Trace::Ch1:
            ch1_act = 1;
            G1_disp = 1;
            ch1sts.position = r.position;
            y = wave1;
            code = &ch1sts.voltdiv;
            handle = &CH1PlotHandle;
            ch1sts.total_dot = n;
            break;
        case Trace::Ch2:
            ch2_act = 1;
            G2_disp = 1;
            ch2sts.position = r.position;
            y = wave2;
            code = &ch2sts.voltdiv;
            handle = &CH2PlotHandle;
            ch2sts.total_dot = n;
            break;
        case Trace::MathSum:
        case Trace::MathProduct:
            M_disp = 1;
            math_flag = 1;
            mchsts.opemode = r.trace == Trace::MathSum ? 0 : 2;
            mchsts.position = r.position;
            mchsts.total_dot = r.dots;
            capacity = MWAVE_POINTS;
            // When total_dot asks for more than the math array holds, only the array's capacity is
            // filled and rescaled.
            n = std::min(r.dots, static_cast<int>(capacity));
            y = mwave;
            code = &mchsts.voltdiv;
            handle = &MPlotHandle;
            break;
        case Trace::Spectrum:
            M_disp = 1;
            fft_flag = 1;
            fftsts.position = r.position;
            y = Fresult;
            code = &fftsts.voltdiv;
            handle = &MPlotHandle;
            capacity = FRESULT_POINTS;
            // No dot count is set for the spectrum; every one of its points is rescaled.
            n = static_cast<int>(capacity);
            break;
        }
        *code = r.code;
        std::fill_n(y, n, r.before);
        // The slot right after the last rescaled point must keep its mark. If that slot lies past
        // the array, it is not watched under AddressSanitizer.
        const displaytest::Sentinel past(y + n, n == static_cast<int>(capacity));
        Voltdiv_shift(r.newCode);
        EXPECT_EQ(y[0], r.after);
        EXPECT_EQ(y[n - 1], r.after);
        EXPECT_TRUE(past.intact()) << "the slot after the trace";
        EXPECT_EQ(*code, r.newCode);
        ASSERT_EQ(graph().size(), 1u);
        EXPECT_EQ(graph()[0].handle, *handle);
        // The replot draws exactly the rescaled points.
        EXPECT_EQ(graph()[0].y.size(), static_cast<std::size_t>(n));
    }
}

TEST_F(RescaleTest, CodesOutsideTheTableAndAnEmptyMathSlotChangeNothing) {
    struct Row {
        const char* what;
        Trace trace;
        int code;
        bool mathFilled;
    };
    // Both CH1 codes and index 42 lie outside their tables. Code 20 is refused for A+B even though
    // product indexes reach 27. Code 8 is valid, but no math result exists.
    const Row rows[] = {{"CH1, code 33", Trace::Ch1, 33, true},
                        {"CH1, code -1", Trace::Ch1, -1, true},
                        {"AxB, index 42", Trace::MathProduct, 42, true},
                        {"A+B, code 20", Trace::MathSum, 20, true},
                        {"empty math slot", Trace::MathSum, 8, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        freshRow();
        if (r.trace == Trace::Ch1) {
            ch1_act = 1;
            G1_disp = 1;
        } else {
            M_disp = 1;
            math_flag = r.mathFilled ? 1 : 0;
            mchsts.opemode = r.trace == Trace::MathSum ? 0 : 2;
        }
        wave1[0] = 40;
        mwave[0] = 40;
        Voltdiv_shift(r.code);
        EXPECT_EQ(wave1[0], 40);
        EXPECT_EQ(mwave[0], 40);
        EXPECT_EQ(ch1sts.voltdiv, 7);
        EXPECT_EQ(mchsts.voltdiv, 7);
        EXPECT_TRUE(graph().empty());
    }
}

TEST_F(RescaleTest, StoredCodeOutsideTheTableIsClampedForTheRatio) {
    ch1_act = 1;
    ch1sts.voltdiv = 25; // counts as 19 (50 V/div)
    ch1sts.total_dot = 1;
    wave1[0] = 1;
    Voltdiv_shift(18); // 20 V/div
    // 1 × 50 ÷ 20 = 2.5 about position 0.
    EXPECT_EQ(wave1[0], 2.5);
    EXPECT_EQ(ch1sts.voltdiv, 18);
}

TEST_F(RescaleTest, InvertMirrorsAboutThePositionAndSetsTheFlag) {
    ch1_act = 1;
    G1_disp = 1;
    ch1sts.position = 10;
    wave1[0] = 30;
    // 2 × 10 - 30 = -10, and the redrawn plot shows the mirrored point.
    Convert_shift(1);
    EXPECT_EQ(wave1[0], -10);
    EXPECT_EQ(ch1sts.convert_s, 1);
    EXPECT_EQ(plot(CH1PlotHandle).y.at(0), -10);
    Convert_shift(0);
    EXPECT_EQ(wave1[0], 30);
    EXPECT_EQ(ch1sts.convert_s, 0);
    // Setting back replaces the plot rather than adding a second one.
    EXPECT_EQ(graph().size(), 1u);
}

TEST_F(RescaleTest, InvertThenRescaleThenSetBackEqualsRescalingAlone) {
    ch1_act = 1;
    ch1sts.position = 20;
    ch1sts.voltdiv = 5;
    wave1[0] = 60;
    // 60 mirrors about 20 to -20, halves about 20 to 0, and mirrors back to 40, the same as
    // rescaling alone in row one of the rescale table.
    Convert_shift(1);
    Voltdiv_shift(6);
    Convert_shift(0);
    EXPECT_EQ(wave1[0], 40);
}

TEST_F(RescaleTest, MathResultIsMirroredOnAndRecomputedOff) {
    M_disp = 1;
    math_flag = 1;
    mchsts.opemode = 1;
    mchsts.signalA = 0;
    mchsts.signalB = 1;
    mchsts.position = 10;
    ch1sts.chnum = 2; // both channels, at the same volts/div
    wave1[0] = 50;
    wave2[0] = 12;
    mwave[0] = 30;
    Convert_shift(1);
    EXPECT_EQ(mwave[0], -10); // a recomputed 48 mirrored would be -28
    // mwave[1] held 0, so it mirrors to 2 × 10 - 0 = 20.
    EXPECT_EQ(mwave[1], 20);
    EXPECT_EQ(mchsts.convert_s, 1);
    EXPECT_EQ(plot(MPlotHandle).y.at(0), -10);
    EXPECT_EQ(plot(MPlotHandle).color, static_cast<unsigned>(COLOR_MATH));

    Convert_shift(0);
    // CH1 - CH2 about the math level, not mirrored: 50 - 12 + 10, and 0 - 0 + 10.
    EXPECT_EQ(mwave[0], 48);
    EXPECT_EQ(mwave[1], 10);
    EXPECT_EQ(plot(MPlotHandle).y.at(0), 48);
    EXPECT_EQ(plot(MPlotHandle).y.at(1), 10);
    EXPECT_EQ(mchsts.convert_s, 0);
}

TEST_F(RescaleTest, InvertWithABadFlagOrNoTraceChangesNothing) {
    struct Row {
        int flag;
        bool ch1Active;
    };
    // Flag 2 is neither on nor off. The other two rows have no active trace, so the flags' 5 and
    // both waves must stay.
    for (const Row& r : {Row{2, true}, Row{0, false}, Row{1, false}}) {
        freshRow();
        ch1_act = r.ch1Active ? 1 : 0;
        ch1sts.convert_s = 5;
        mchsts.convert_s = 5;
        wave1[0] = 30;
        mwave[0] = 30;
        Convert_shift(r.flag);
        EXPECT_EQ(ch1sts.convert_s, 5);
        EXPECT_EQ(mchsts.convert_s, 5);
        EXPECT_EQ(wave1[0], 30);
        EXPECT_EQ(mwave[0], 30);
        EXPECT_TRUE(graph().empty()); // no trace, math result or spectrum plotted
    }
}

} // namespace
