// SPDX-License-Identifier: MIT
// Re-plotting a trace: which old plot goes, what the new one holds, and the
// shown-flag and handle it leaves behind.
#include "display/trace.h"

#include "display_fixture.h"

namespace {

using displaytest::DisplayFixture;

class ReplotTraceTest : public DisplayFixture {
  protected:
    // Plots a one-point trace directly, standing in for an earlier plot.
    static int existing_plot(double y, int color) {
        int handle = 0;
        PlotTrace(&y, 1, 1, 0, color, &handle);
        return handle;
    }
};

TEST_F(ReplotTraceTest, ShownChannelLosesItsOldPlotAndKeepsTheOthers) {
    const int other = existing_plot(5.0, COLOR_CH2);
    int handle = existing_plot(1.0, COLOR_CH1);
    const int old = handle;
    int shown = 1;
    const double y[3] = {7.0, 8.0, 9.0};

    ReplotTrace(y, 3, 3, -2, COLOR_CH1, &handle, &shown);

    const auto plots = graph();
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[0].handle, other);
    EXPECT_NE(handle, old);
    EXPECT_EQ(plots[1].handle, handle);
    EXPECT_EQ(plots[1].firstX, -2.0);
    EXPECT_EQ(plots[1].color, static_cast<unsigned>(COLOR_CH1));
    EXPECT_EQ(plots[1].y, (std::vector<double>{7.0, 8.0, 9.0}));
    EXPECT_EQ(shown, 1);
}

TEST_F(ReplotTraceTest, HiddenChannelDeletesNothingAndBecomesShown) {
    // A hidden channel's handle can still name a plot that is on the graph
    // (here: the one the stale handle happens to match); it must survive.
    const int survivor = existing_plot(5.0, COLOR_CH2);
    int handle = survivor;
    int shown = 0;
    const double y[2] = {1.0, 2.0};

    ReplotTrace(y, 2, 2, 0, COLOR_CH1, &handle, &shown);

    const auto plots = graph();
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[0].handle, survivor);
    EXPECT_EQ(plots[1].handle, handle);
    EXPECT_EQ(shown, 1);
}

TEST_F(ReplotTraceTest, MathSlotAlwaysLosesItsOldPlot) {
    int handle = existing_plot(3.0, COLOR_MATH);
    const double y[1] = {4.0};

    ReplotTrace(y, 1, 1, 10, COLOR_MATH, &handle, nullptr);

    const auto plots = graph();
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].handle, handle);
    EXPECT_EQ(plots[0].y, (std::vector<double>{4.0}));
    EXPECT_EQ(plots[0].firstX, 10.0);
}

TEST_F(ReplotTraceTest, CountIsBoundedByTheArray) {
    const double y[4] = {1.0, 2.0, 3.0, 4.0};
    int handle = 0;
    int shown = 0;

    ReplotTrace(y, 9000, 4, 0, COLOR_CH2, &handle, &shown);

    ASSERT_EQ(graph().size(), 1u);
    EXPECT_EQ(graph()[0].y.size(), 4u);
}

TEST_F(ReplotTraceTest, NegativeCountKeepsTheHandleAndPlotsNothing) {
    int handle = existing_plot(3.0, COLOR_MATH);
    const int old = handle;
    const double y[1] = {4.0};

    ReplotTrace(y, -1, 1, 0, COLOR_MATH, &handle, nullptr);

    EXPECT_TRUE(graph().empty());
    EXPECT_EQ(handle, old);
}

} // namespace
