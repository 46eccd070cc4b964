// SPDX-License-Identifier: MIT
// The math trace: sum, difference, product and quotient, their scales, the
// kept scale of a repeated operation and the plot they leave on the graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/umath.h"
#include "fixture.h"

namespace {

using analysistest::AnalysisFixture;

// Tolerance for values that should match up to the rounding of double arithmetic.
constexpr double kTol = 1e-9;
// The magnitude the quotient rows expect where a divisor point is zero at math scale 26; at code
// 27 the repeated-quotient test expects the same point scaled down to 800000.
constexpr double kSentinel = 80000000.0;

// Fills a trace with values relative to its position line; the last value
// repeats to the end of the array.
void set_trace(double* wave, int position, std::vector<double> d) {
    // Each point takes d[i] until d runs out, then d's last entry; e.g. d {10, 0} at position 5
    // gives 15, 5, 5 and so on. The min caps the index so short vectors never read past their end.
    for (std::size_t i = 0; i < WAVE_POINTS; ++i) {
        wave[i] = d[std::min(i, d.size() - 1)] + position;
    }
}

// Each case sets channel geometry, scale codes and traces through the static helpers, calls
// math_operation, then checks mwave, the graph and the mchsts globals it leaves.
class MathTest : public AnalysisFixture {
  protected:
    // The fixture's SetUp runs first so the program is started and the hooks are reset before
    // fresh writes the channel globals.
    void SetUp() override {
        AnalysisFixture::SetUp();
        fresh();
    }

    // The standard geometry: CH1 3 points from -50 at position 5, CH2 2
    // points from -60 at position -5.
    static void fresh() {
        // clear_state resets the globals, so the geometry below must be written after it.
        clear_state();
        ch1sts.position = 5;
        ch2sts.position = -5;
        ch1sts.total_dot = 3;
        ch1sts.start_addr = -50;
        ch2sts.total_dot = 2;
        ch2sts.start_addr = -60;
        // Math code 7 is what the rows taken before a transfer expect back unchanged (N 7).
        mchsts.voltdiv = 7;
    }

    // P goes into ch1sts.chnum, which the rows' names read as which channels were transferred (3
    // before any transfer); c1 and c2 are the channel volts/div codes, m the math position, and d1
    // and d2 the trace values relative to each channel's position line.
    static void setup(int P, int c1, int c2, int m, std::vector<double> d1,
                      std::vector<double> d2) {
        ch1sts.chnum = P;
        ch1sts.voltdiv = c1;
        ch2sts.voltdiv = c2;
        mchsts.position = m;
        set_trace(wave1, ch1sts.position, std::move(d1));
        set_trace(wave2, ch2sts.position, std::move(d2));
    }

    // On an empty graph it still reports the failed count and returns a default PlotInfo, so
    // nothing calls back() on an empty vector.
    static uitest::PlotInfo math_plot() {
        const auto plots = graph();
        EXPECT_EQ(plots.size(), 1u);
        return plots.empty() ? uitest::PlotInfo{} : plots.back();
    }

    // What every computation leaves, whatever the operation.
    static void expect_common(int points, int firstX) {
        const uitest::PlotInfo plot = math_plot();
        EXPECT_EQ(plot.color, static_cast<unsigned>(COLOR_MATH));
        EXPECT_EQ(static_cast<int>(plot.y.size()), points);
        EXPECT_EQ(plot.firstX, firstX);
        EXPECT_EQ(mchsts.total_dot, points);
        EXPECT_EQ(mchsts.start_addr, firstX);
        EXPECT_EQ(M_disp, 1);
        EXPECT_EQ(MPlotHandle, plot.handle);
        // Every plotted point must equal the stored mwave point, so the graph shows exactly the
        // computed trace.
        for (int i = 0; i < points; ++i) {
            EXPECT_EQ(mwave[i], plot.y[static_cast<std::size_t>(i)]) << i;
        }
        // The cursor must be redrawn exactly once, with the fixed channel positions 5 and -5 from
        // fresh and the math position, so a test that computes twice must reset the seams in
        // between.
        ASSERT_EQ(seams().cursor.size(), 1u);
        EXPECT_EQ(seams().cursor[0], (std::array<int, 3>{5, -5, mchsts.position}));
        EXPECT_EQ(visible(MAIN_MARKER_MATH), 1);
    }

    // Of the six scale controls, only the given knob and list may be visible, and both the math
    // scale and the list must read N.
    static void expect_pair_shown(int knob, int list, int N) {
        const int all[] = {MAIN_VOLTDIV_KNOB,   MAIN_VOLTDIV_LIST,   MAIN_PRODSCALE_KNOB,
                           MAIN_PRODSCALE_LIST, MAIN_QUOTSCALE_KNOB, MAIN_QUOTSCALE_LIST};
        for (int c : all) {
            EXPECT_EQ(visible(c), (c == knob || c == list) ? 1 : 0) << "control " << c;
        }
        EXPECT_EQ(mchsts.voltdiv, N);
        EXPECT_EQ(main_int(list), N);
    }

    static double point(int i) { return mwave[i]; }
};

// One sum or difference case: op 0 is a sum and 1 a difference (see the ope_kept checks), a and b
// are the sources, point0 is the expected first math point, N the expected volts/div code, and
// points and firstX the expected math geometry.
struct VoltRow {
    const char* name;
    int op, a, b, P, c1, c2, m;
    std::vector<double> d1, d2;
    double point0;
    int N;
    int points, firstX;
};

// The geometry follows the present source: CH1 rows end with 3 points from -50, CH2-only rows with
// 2 from -60, and the P 3 row keeps the 250 points from -125 set before the call.
TEST_F(MathTest, SumAndDifferenceTable) {
    const VoltRow rows[] = {
        {"A+B CH1,CH2", 0, 0, 1, 2, 8, 5, 0, {50}, {-100}, 20, 9, 3, -50},
        {"A+B m 10", 0, 0, 1, 2, 8, 5, 10, {50}, {-100}, 30, 9, 3, -50},
        {"A-B CH1,CH2", 1, 0, 1, 2, 8, 5, 10, {50}, {-100}, 70, 8, 3, -50},
        {"A+B equal codes", 0, 0, 1, 2, 7, 7, 0, {40}, {20}, 30, 8, 3, -50},
        {"A-B equal codes", 1, 0, 1, 2, 7, 7, 0, {40}, {20}, 20, 7, 3, -50},
        {"A-B CH2,CH1", 1, 1, 0, 2, 5, 8, 0, {50}, {20}, 15, 8, 3, -50},
        {"A-B CH1,CH2 CH1 only", 1, 0, 1, 0, 6, 3, 4, {9}, {77}, 13, 6, 3, -50},
        {"A-B CH2,CH1 CH1 only", 1, 1, 0, 0, 6, 3, 4, {9}, {77}, -5, 6, 3, -50},
        {"A+B CH1,CH2 CH1 only", 0, 0, 1, 0, 6, 3, 4, {9}, {77}, 13, 6, 3, -50},
        {"A+B CH2,CH1 CH1 only", 0, 1, 0, 0, 6, 3, 4, {9}, {77}, 13, 6, 3, -50},
        {"A+B CH2 only", 0, 1, 0, 1, 3, 6, 4, {77}, {9}, 13, 6, 2, -60},
        {"A-B CH1,CH2 CH2 only", 1, 0, 1, 1, 3, 6, 4, {77}, {9}, -5, 6, 2, -60},
        {"A-B CH2,CH1 CH2 only", 1, 1, 0, 1, 3, 6, 4, {77}, {9}, 13, 6, 2, -60},
        {"A-B CH1,CH1 flat", 1, 0, 0, 2, 8, 5, 4, {50}, {0}, 4, 8, 3, -50},
        {"A+B CH1,CH1 doubled", 0, 0, 0, 2, 8, 5, 0, {50}, {0}, 50, 9, 3, -50},
        {"A+B CH1,CH1 CH1 absent", 0, 0, 0, 1, 8, 5, 0, {50}, {0}, 0, 8, 3, -50},
        {"A+B CH2,CH2 doubled", 0, 1, 1, 2, 8, 5, 0, {0}, {50}, 50, 6, 2, -60},
        {"A+B mixed before a transfer", 0, 0, 1, 3, 8, 5, 0, {50}, {-100}, 0, 7, 250, -125},
        {"A+B doubled at the top code", 0, 0, 0, 2, 19, 5, 0, {10}, {0}, 20, 19, 3, -50},
        {"A+B CH1,CH2 at the top code", 0, 0, 1, 2, 19, 5, 0, {10}, {0}, 10, 19, 3, -50},
    };
    for (const VoltRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Without fresh, a row that repeats the previous row's operation and sources would keep
        // the previous scale instead of choosing one.
        fresh();
        setup(row.P, row.c1, row.c2, row.m, row.d1, row.d2);
        if (row.P == 3) {
            // Nothing transferred yet: the math trace keeps its geometry.
            mchsts.total_dot = 250;
            mchsts.start_addr = -125;
        }
        math_operation(row.op, row.a, row.b);
        EXPECT_NEAR(point(0), row.point0, kTol);
        expect_pair_shown(MAIN_VOLTDIV_KNOB, MAIN_VOLTDIV_LIST, row.N);
        expect_common(row.points, row.firstX);
        // Only the flag of the operation just run may be set, with its sources left in
        // last_signal_a and last_signal_b.
        EXPECT_EQ(ope_kept.add, row.op == 0 ? 1 : 0);
        EXPECT_EQ(ope_kept.sub, row.op == 1 ? 1 : 0);
        EXPECT_EQ(ope_kept.mul + ope_kept.div, 0);
        EXPECT_EQ(last_signal_a, row.a);
        EXPECT_EQ(last_signal_b, row.b);
        EXPECT_EQ(mchsts.opemode, row.op);
    }
}

// At code 9 the sum sits 20 above the math position 10, giving point 30. Redrawn at the user's
// code 10, the same sum sits 8 above it, giving 18. Swapped sources or another operation drop the
// kept code and pick 9 or 8 afresh.
TEST_F(MathTest, RepeatedSumKeepsTheShownScaleOnlyForTheSameOperationAndSources) {
    setup(2, 8, 5, 10, {50}, {-100});
    math_operation(0, 0, 1);
    EXPECT_NEAR(point(0), 30, kTol);
    EXPECT_EQ(mchsts.voltdiv, 9);

    mchsts.voltdiv = 10; // the user rescaled the math trace
    math_operation(0, 0, 1);
    EXPECT_NEAR(point(0), 18, kTol);
    EXPECT_EQ(mchsts.voltdiv, 10);
    EXPECT_EQ(main_int(MAIN_VOLTDIV_LIST), 10);

    math_operation(0, 1, 0); // sources swapped: chosen afresh
    EXPECT_NEAR(point(0), 30, kTol);
    EXPECT_EQ(mchsts.voltdiv, 9);

    math_operation(1, 1, 0); // another operation: chosen afresh
    EXPECT_NEAR(point(0), -50, kTol);
    EXPECT_EQ(mchsts.voltdiv, 8);
    // Still exactly one math plot on the graph.
    EXPECT_EQ(graph().size(), 1u);
}

// A product leaves mchsts.voltdiv as an index above the volts table's range, and a following sum
// must hold it to 19 both in the global and in the list control.
TEST_F(MathTest, SumAfterAProductHoldsTheLeftIndexToTheVoltsTable) {
    setup(3, 8, 5, 0, {0}, {0});
    mchsts.voltdiv = 26; // an mvv index left by a product
    math_operation(0, 0, 1);
    EXPECT_EQ(mchsts.voltdiv, 19);
    EXPECT_EQ(main_int(MAIN_VOLTDIV_LIST), 19);
    EXPECT_NEAR(point(0), 0, kTol);

    // A kept index beyond the table is held before it is used as the retained scale.
    fresh();
    setup(2, 19, 5, 0, {10}, {0});
    // The first call picks 19 for CH1 doubled. Then 30 is forced in, and the repeat on the same
    // sources holds it back to 19, giving the same point 20.
    math_operation(0, 0, 0);
    mchsts.voltdiv = 30;
    math_operation(0, 0, 0);
    EXPECT_EQ(mchsts.voltdiv, 19);
    EXPECT_NEAR(point(0), 20, kTol);
}

TEST_F(MathTest, UnknownOperationPlotsZerosAndLeavesScalesAndStatics) {
    setup(2, 8, 5, 3, {50}, {-100});
    math_operation(0, 0, 1);
    const int values[] = {main_int(MAIN_QUOTSCALE_KNOB), main_int(MAIN_PRODSCALE_KNOB),
                          main_int(MAIN_VOLTDIV_KNOB),   main_int(MAIN_QUOTSCALE_LIST),
                          main_int(MAIN_PRODSCALE_LIST), main_int(MAIN_VOLTDIV_LIST)};
    // The unknown operation must leave this geometry alone: expect_common then checks 7 zero
    // points drawn from -20.
    mchsts.total_dot = 7;
    mchsts.start_addr = -20;
    // Drops the first sum's cursor call, so expect_common sees only the one made by the unknown
    // operation.
    seams_reset();
    math_operation(20, 1, 1);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(point(i), 0.0);
    }
    expect_common(7, -20);
    EXPECT_EQ(mchsts.opemode, 20);
    const int after[] = {main_int(MAIN_QUOTSCALE_KNOB), main_int(MAIN_PRODSCALE_KNOB),
                         main_int(MAIN_VOLTDIV_KNOB),   main_int(MAIN_QUOTSCALE_LIST),
                         main_int(MAIN_PRODSCALE_LIST), main_int(MAIN_VOLTDIV_LIST)};
    EXPECT_TRUE(std::equal(std::begin(values), std::end(values), std::begin(after)));
    // The kept operation and sources are still those of the earlier sum; the unknown operation
    // changes only opemode.
    EXPECT_EQ(ope_kept.add, 1);
    EXPECT_EQ(last_signal_a, 0);
    EXPECT_EQ(last_signal_b, 1);
    EXPECT_EQ(visible(MAIN_VOLTDIV_LIST), 1);
}

TEST_F(MathTest, OldMathPlotIsReplacedOnlyWhenShown) {
    setup(2, 8, 5, 0, {50}, {-100});
    const double y[] = {1, 2};
    // A channel plot stays; a shown math plot is replaced.
    const int channel =
        PlotWaveform(panelHandle, MAIN_GRAPH, y, 2, VAL_DOUBLE, 1, 0, 0, 1, 0, 9, 0, 1, COLOR_CH1);
    // MPlotHandle and M_disp together mark which plot counts as the shown math trace.
    MPlotHandle =
        PlotWaveform(panelHandle, MAIN_GRAPH, y, 2, VAL_DOUBLE, 1, 0, 0, 1, 0, 9, 0, 1, COLOR_MATH);
    M_disp = 1;
    // With M_disp 1 the old math plot is deleted and a new one drawn, so two plots remain and the
    // channel plot comes first.
    math_operation(0, 0, 1);
    auto plots = graph();
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[0].handle, channel);
    EXPECT_EQ(plots[1].color, static_cast<unsigned>(COLOR_MATH));

    // M_disp 0: the plot named by MPlotHandle is not the math trace's and stays.
    M_disp = 0;
    // With M_disp 0, nothing is deleted even though MPlotHandle names the channel plot, which
    // leaves the channel plot, the previous math plot and the new one.
    MPlotHandle = channel;
    math_operation(0, 0, 1);
    EXPECT_EQ(graph().size(), 3u);
}

TEST_F(MathTest, LongSourceTraceIsCutToTheMathCapacity) {
    setup(2, 8, 5, 0, {50}, {-100});
    // With 4000 CH1 points the math trace is capped at 3000, and its last point, 2999, still
    // carries the sum 20 of the table's first row.
    ch1sts.total_dot = 4000;
    math_operation(0, 0, 1);
    EXPECT_EQ(mchsts.total_dot, 3000);
    EXPECT_EQ(graph().back().y.size(), 3000u);
    EXPECT_NEAR(mwave[2999], 20, kTol);

    // A negative count gives an empty trace with total_dot 0, not a negative count.
    ch1sts.total_dot = -4;
    math_operation(1, 0, 0);
    EXPECT_EQ(mchsts.total_dot, 0);
}

// ---------------------------------------------------------------------------
// Product.

TEST_F(MathTest, ProductScaleTable) {
    // want is indexed by code + 1; codes -1 and 14 lie outside the table and map to 0.
    const int want[] = {0, 10, 14, 15, 17, 19, 21, 23, 26, 27, 29, 32, 33, 35, 37, 0};
    for (int code = -1; code <= 14; ++code) {
        EXPECT_EQ(judgenum(code), want[code + 1]) << code;
    }
}

// tol is per row because one expected point is so large that kTol lies below the resolution of a
// double at that size.
struct ProductRow {
    const char* name;
    int a, b, P, c1, c2, m;
    std::vector<double> d1, d2;
    double point0;
    double tol;
    int N, points, firstX;
};

TEST_F(MathTest, ProductTable) {
    const ProductRow rows[] = {
        {"CH1 squared", 0, 0, 1, 7, 5, 0, {25}, {0}, 6.25, kTol, 26, 3, -50},
        {"CH1 squared m 10", 0, 0, 1, 7, 5, 10, {25}, {0}, 11.25, kTol, 26, 3, -50},
        {"code beyond the table", 0, 0, 2, 14, 5, 0, {1}, {0}, 200000000504.95145, 1e-4, 0, 3, -50},
        {"CH1 x CH2", 0, 1, 2, 7, 8, 0, {25}, {50}, 25.0, kTol, 26, 3, -50},
        {"CH2 x CH1", 1, 0, 2, 7, 8, 0, {25}, {50}, 25.0, kTol, 26, 3, -50},
        {"CH2 squared", 1, 1, 0, 5, 7, 0, {0}, {25}, 6.25, kTol, 26, 2, -60},
        {"only CH2 present", 0, 1, 1, 3, 7, 0, {11}, {13}, -5, kTol, 7, 2, -60},
        {"only CH1 present", 1, 0, 0, 3, 7, 0, {11}, {13}, 5, kTol, 3, 3, -50},
        {"before a transfer", 0, 1, 3, 7, 8, 0, {25}, {50}, 0, kTol, 7, 250, -125},
    };
    for (const ProductRow& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        setup(row.P, row.c1, row.c2, row.m, row.d1, row.d2);
        // Before a transfer, the math trace keeps the geometry set here and scale 7 from fresh,
        // and its point is 0.
        if (row.P == 3) {
            mchsts.total_dot = 250;
            mchsts.start_addr = -125;
        }
        math_operation(2, row.a, row.b);
        EXPECT_NEAR(point(0), row.point0, row.tol);
        if (row.points > 1) {
            EXPECT_NEAR(point(1), row.point0, row.tol); // constant inputs
        }
        expect_pair_shown(MAIN_PRODSCALE_KNOB, MAIN_PRODSCALE_LIST, row.N);
        expect_common(row.points, row.firstX);
        EXPECT_EQ(ope_kept.mul, 1);
        EXPECT_EQ(ope_kept.add + ope_kept.sub + ope_kept.div, 0);
    }
}

// A repeated product on the same sources takes its code from the product list: 29 instead of 26
// divides the point by ten, from 6.25 to 0.625, and the knob follows the list.
TEST_F(MathTest, RepeatedProductMovesToTheStepOfItsScaleControl) {
    setup(1, 7, 5, 0, {25}, {0});
    math_operation(2, 0, 0);
    EXPECT_NEAR(point(0), 6.25, kTol);
    SetCtrlVal(panelHandle, MAIN_PRODSCALE_LIST, 29);
    math_operation(2, 0, 0);
    EXPECT_NEAR(point(0), 0.625, kTol);
    EXPECT_EQ(mchsts.voltdiv, 29);
    EXPECT_EQ(main_int(MAIN_PRODSCALE_KNOB), 29);

    // After a quotient on the same sources the product starts afresh.
    math_operation(3, 0, 0);
    // The quotient in between changes the kept operation, so this product picks 26 again instead
    // of reusing 29.
    math_operation(2, 0, 0);
    EXPECT_NEAR(point(0), 6.25, kTol);
    EXPECT_EQ(mchsts.voltdiv, 26);
}

// ---------------------------------------------------------------------------
// Quotient.

TEST_F(MathTest, QuotientFactorTable) {
    struct Row {
        int a, b;
        float factor;
    };
    // cal_div yields 2, 1.25 or 1 for a pair of codes; pairs with a code outside the table (-1 or
    // 14) yield 1.
    const Row rows[] = {{0, 1, 2.0f},  {3, 13, 2.0f}, {1, 0, 1.25f}, {13, 12, 1.25f},
                        {0, 0, 1.0f},  {2, 5, 1.0f},  {1, 2, 1.0f},  {14, 1, 1.0f},
                        {-1, 1, 1.0f}, {9, 10, 2.0f}, {12, 4, 2.0f}, {7, 3, 1.25f}};
    for (const Row& r : rows) {
        EXPECT_EQ(cal_div(r.a, r.b), r.factor) << r.a << "," << r.b;
    }
}

TEST_F(MathTest, QuotientScaleAndOperandScaling) {
    struct Row {
        int a, b;
        double d1, d2;
        int N;
        double point0;
    };
    const Row rows[] = {
        {7, 3, 50, 25, 21, 2},  {6, 4, 50, 25, 18, 2},     {9, 10, 2, 4, 24, 500},
        {5, 8, 50, 25, 23, 2},  {10, 5, 50, 25, 22, 2000}, {17, 8, 3000, 3, 26, 1},
        {11, 2, 50, 25, 26, 2}, {5, 7, 50, 25, 12, 2},     {1, 0, 50, 25, 18, 2},
        {4, 12, 50, 25, 18, 2}, {6, 6, 50, 25, 26, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.a) + " / " + std::to_string(r.b));
        fresh();
        // Every row starts from the same math scale 12, so nothing left by an earlier row carries
        // over.
        mchsts.voltdiv = 12;
        setup(2, r.a, r.b, 0, {r.d1}, {r.d2});
        math_operation(3, 0, 1);
        EXPECT_NEAR(point(0), r.point0, kTol);
        expect_pair_shown(MAIN_QUOTSCALE_KNOB, MAIN_QUOTSCALE_LIST, r.N);
        expect_common(3, -50);
        EXPECT_EQ(ope_kept.div, 1);
    }

    // CH2 / CH1: CH2's code is the dividend's; the points still come from CH1.
    fresh();
    // This mirrors row 7 / 3: CH2 holds 50 at code 7 and CH1 holds 25 at code 3, so point 2 and
    // code 21 come out as there, while the geometry of 3 points from -50 is still CH1's.
    setup(2, 3, 7, 0, {25}, {50});
    math_operation(3, 1, 0);
    EXPECT_NEAR(point(0), 2, kTol);
    expect_pair_shown(MAIN_QUOTSCALE_KNOB, MAIN_QUOTSCALE_LIST, 21);
    expect_common(3, -50);
}

TEST_F(MathTest, QuotientZeroDivisorSentinels) {
    struct Row {
        const char* name;
        int a, b, P, m;
        std::vector<double> d1, d2;
        std::vector<double> want;
        int firstX;
    };
    const Row rows[] = {
        {"neighbour operands opposite", 0, 1, 2, 0, {10, 10}, {0, -5}, {-kSentinel}, -50},
        {"neighbour operands alike", 0, 1, 2, 0, {10, 10}, {0, 5}, {kSentinel}, -50},
        {"neighbour operand zero", 0, 1, 2, 0, {10, 0}, {0, 5}, {kSentinel}, -50},
        {"previous point stored", 0, 1, 2, 0, {-30, 7}, {-10, 0}, {3, -kSentinel}, -50},
        {"CH2 / CH1 zero divisor", 1, 0, 2, 0, {0, -4}, {10, 2}, {-kSentinel}, -50},
        {"divisor absent", 0, 1, 0, 0, {10}, {10}, {kSentinel, kSentinel, kSentinel}, -50},
        {"dividend absent", 0, 1, 1, -7, {10}, {4, 0}, {-7, -kSentinel}, -60},
        {"dividend absent, zero first", 0, 1, 1, -7, {10}, {0, 4}, {kSentinel, -7}, -60},
        // The absent dividend's array stays zero, so no sign pattern arises.
        {"CH2 / CH1, dividend absent", 1, 0, 0, -7, {4, 0, 3}, {10}, {-7, kSentinel, -7}, -50},
        {"same channel", 0, 0, 2, 0, {10}, {0}, {25, 25, 25}, -50},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fresh();
        // Both codes are 7, so every row expects quotient scale 26 and the magnitude kSentinel.
        setup(r.P, 7, 7, r.m, r.d1, r.d2);
        // want lists only the leading points. A zero divisor point expects plus or minus
        // kSentinel, and "same channel" divides a trace by itself, giving 25 at every point.
        math_operation(3, r.a, r.b);
        for (std::size_t i = 0; i < r.want.size(); ++i) {
            EXPECT_NEAR(point(static_cast<int>(i)), r.want[i], kTol) << i;
        }
        // The rows where only CH2 was transferred take CH2's start, -60.
        EXPECT_EQ(mchsts.start_addr, r.firstX);
        EXPECT_EQ(mchsts.voltdiv, 26);
    }
}

// The sentinel is scaled like any other point: going from code 21 to 27 divides both -2 and
// -kSentinel by 100, to -0.02 and -800000.
TEST_F(MathTest, RepeatedQuotientMovesSentinelsToTheControlsStep) {
    setup(2, 7, 3, 0, {-50, 1}, {25, 0});
    math_operation(3, 0, 1);
    EXPECT_NEAR(point(0), -2, kTol);
    EXPECT_NEAR(point(1), -kSentinel, kTol);
    EXPECT_EQ(mchsts.voltdiv, 21);

    SetCtrlVal(panelHandle, MAIN_QUOTSCALE_LIST, 27);
    math_operation(3, 0, 1);
    EXPECT_NEAR(point(0), -0.02, kTol);
    EXPECT_NEAR(point(1), -800000, 1e-6);
    EXPECT_EQ(mchsts.voltdiv, 27);
    EXPECT_EQ(main_int(MAIN_QUOTSCALE_KNOB), 27);
    EXPECT_EQ(main_int(MAIN_QUOTSCALE_LIST), 27);
}

// With ch1sts.chnum 3, scale 5 and the 4 points from -7 set here survive, and every point comes
// out zero.
TEST_F(MathTest, QuotientBeforeATransferKeepsScaleAndGeometry) {
    setup(3, 7, 3, 0, {50}, {25});
    mchsts.voltdiv = 5;
    mchsts.total_dot = 4;
    mchsts.start_addr = -7;
    math_operation(3, 0, 1);
    EXPECT_EQ(mchsts.voltdiv, 5);
    EXPECT_EQ(mchsts.total_dot, 4);
    EXPECT_EQ(mchsts.start_addr, -7);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(point(i), 0.0);
    }
}

} // namespace
