// SPDX-License-Identifier: MIT
// Level markers on the main panel as it stands: graph top 40, height 330,
// markers 20 pixels high.
#include "display/cursor.h"

#include "display_fixture.h"

namespace {

using displaytest::DisplayFixture;

// Checks that cursor_generate sets the top of each of the three level markers from that marker's
// own level and height, clamps each one alone, and changes no other attribute. cur_offset, the
// rounding nudge it relies on, is tested on its own.
class CursorTest : public DisplayFixture {};

TEST_F(CursorTest, MarkerTopForEachLevel) {
    struct Row {
        int level;
        int top;
    };
    // Each top is 197 - 1.56 × level, nudged by cur_offset, then cut to an int. Level 33 gives
    // 145.52, nudged to 146.52, so 146. Level -12 gives 215.72, nudged to 214.72, so 214. Levels
    // past ±100 clamp to 35 and 383.
    const Row rows[] = {{0, 197},   {100, 41},  {-100, 353}, {50, 119},  {-50, 275},
                        {33, 146},  {-33, 248}, {-35, 250},  {-1, 197},  {1, 195},
                        {-12, 214}, {20, 166},  {120, 35},   {-120, 383}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        // One level for all three markers, so each row checks all of them.
        cursor_generate(r.level, r.level, r.level);
        EXPECT_EQ(top(MAIN_MARKER_CH1), r.top);
        EXPECT_EQ(top(MAIN_MARKER_CH2), r.top);
        EXPECT_EQ(top(MAIN_MARKER_MATH), r.top);
    }
}

TEST_F(CursorTest, EachMarkerIsClampedByItself) {
    cursor_generate(150, 150, -150);
    EXPECT_EQ(top(MAIN_MARKER_CH1), 35);
    EXPECT_EQ(top(MAIN_MARKER_CH2), 35);
    EXPECT_EQ(top(MAIN_MARKER_MATH), 383);
}

TEST_F(CursorTest, ExtremeLevelsStayOnThePanel) {
    // The int extremes still land exactly on the clamp limits.
    cursor_generate(2147483647, -2147483647 - 1, 0);
    EXPECT_EQ(top(MAIN_MARKER_CH1), 35);
    EXPECT_EQ(top(MAIN_MARKER_CH2), 383);
    EXPECT_EQ(top(MAIN_MARKER_MATH), 197);
}

TEST_F(CursorTest, EachMarkerUsesItsOwnHeight) {
    ASSERT_EQ(SetCtrlAttribute(panelHandle, MAIN_MARKER_CH2, ATTR_HEIGHT, 30), 0);
    cursor_generate(0, 0, 0);
    EXPECT_EQ(top(MAIN_MARKER_CH1), 197);
    // Height 30 takes (30 - 4) / 2 = 13 off 205 instead of 8, giving 192.
    EXPECT_EQ(top(MAIN_MARKER_CH2), 192);
    EXPECT_EQ(top(MAIN_MARKER_MATH), 197);

    // An odd height is halved exactly: (21 - 4) / 2 = 8.5.
    ASSERT_EQ(SetCtrlAttribute(panelHandle, MAIN_MARKER_CH1, ATTR_HEIGHT, 21), 0);
    cursor_generate(0, 0, 0);
    EXPECT_EQ(top(MAIN_MARKER_CH1), 196);
}

TEST_F(CursorTest, OnlyTheTopsChange) {
    set_visible(MAIN_MARKER_CH1, 0);
    set_visible(MAIN_MARKER_MATH, 1);
    const int left = attr(MAIN_MARKER_CH2, ATTR_LEFT);
    cursor_generate(10, -10, 50);
    EXPECT_EQ(visible(MAIN_MARKER_CH1), 0);
    EXPECT_EQ(visible(MAIN_MARKER_MATH), 1);
    EXPECT_EQ(attr(MAIN_MARKER_CH2, ATTR_LEFT), left);
    EXPECT_EQ(attr(MAIN_MARKER_CH2, ATTR_HEIGHT), 20);
}

TEST(CurOffset, NudgesOnlyAFractionAboveOneHalf) {
    struct Row {
        double in;
        int level;
        double out;
    };
    // A fraction above one half adds 1 for a positive level and takes 1 off for a negative one. A
    // fraction of exactly .5 or less, or level 0, leaves the value as it is.
    const Row rows[] = {{145.52, 33, 146.52}, {251.6, -35, 250.6}, {248.48, -33, 248.48},
                        {197.5, 0, 197.5},    {196.6, 0, 196.6},   {10.5, 5, 10.5}};
    for (const Row& r : rows) {
        double v = r.in;
        EXPECT_DOUBLE_EQ(cur_offset(&v, r.level), r.out);
        EXPECT_DOUBLE_EQ(v, r.out);
    }
}

} // namespace
