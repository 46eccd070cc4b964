// SPDX-License-Identifier: MIT
// Builders of the waveform print page: the scale labels, the level markers
// and the measurement tables.
#include "reports/para.h"
#include "reports/print.h"

#include "reports_fixture.h"

#include <cstring>

namespace {

using reportstest::ReportsTest;

// A buffer holding an earlier text, with canaries from byte 13 on.
struct LabelBuffer {
    // Bytes 4 to 12 start as 0xEE after the unterminated "-100", so checkLabel can tell that the
    // builder zero-fills all 13 bytes and writes nothing from byte 13 on.
    unsigned char bytes[20];
    LabelBuffer() {
        std::memset(bytes, 0xEE, sizeof bytes);
        std::memcpy(bytes, "-100", 4);
    }
    char* text() { return reinterpret_cast<char*>(bytes); }
};

// For "2mV/div", length 7, bytes 7 to 12 must read zero and bytes 13 to 19 must still read 0xEE.
void checkLabel(LabelBuffer& b, const char* expected) {
    EXPECT_STREQ(b.text(), expected);
    for (std::size_t i = std::strlen(expected); i < 13; ++i)
        EXPECT_EQ(b.bytes[i], 0) << "byte " << i;
    for (std::size_t i = 13; i < sizeof b.bytes; ++i)
        EXPECT_EQ(b.bytes[i], 0xEE) << "canary " << i;
}

TEST(PrintLabels, VoltsPerDivision) {
    // Codes 0 to 13 give a full label, from 2mV at code 0 to 50V at code 13; any other code,
    // negative or large, leaves only "/div".
    const std::pair<int, const char*> cases[] = {
        {0, "2mV/div"}, {7, "500mV/div"}, {8, "1V/div"}, {13, "50V/div"},
        {14, "/div"},   {19, "/div"},     {-1, "/div"},  {1000, "/div"},
    };
    for (const auto& [code, label] : cases) {
        SCOPED_TRACE("code " + std::to_string(code));
        LabelBuffer b;
        volt_div_text(code, b.text());
        checkLabel(b, label);
    }
}

TEST(PrintLabels, TimePerDivision) {
    // Valid codes run from -3 (5ns) to 24 (5s); -4 and anything from 25 up give only "/div".
    const std::pair<int, const char*> cases[] = {
        {-3, "5ns/div"}, {3, "500ns/div"},  {4, "1us/div"}, {12, "500us/div"},
        {13, "1ms/div"}, {21, "500ms/div"}, {22, "1s/div"}, {24, "5s/div"},
        {25, "/div"},    {27, "/div"},      {-4, "/div"},   {28, "/div"},
    };
    for (const auto& [code, label] : cases) {
        SCOPED_TRACE("code " + std::to_string(code));
        LabelBuffer b;
        time_div_text(code, b.text());
        checkLabel(b, label);
    }
}

// The nudged value is both returned and written back through the pointer: -37 moves 312.67 down
// one to 311.67, 33 moves 178.97 up one to 179.97, while levels 0, 50 and 150 leave y as it was.
TEST(PrintMarkers, TheNudgeFollowsTheLevelsSign) {
    struct Case {
        double y;
        int level;
        double nudged;
    };
    const Case cases[] = {{312.67, -37, 311.67},
                          {146.5, 50, 146.5},
                          {242.7, 0, 242.7},
                          {-44.5, 150, -44.5},
                          {178.97, 33, 179.97}};
    for (const Case& c : cases) {
        double y = c.y;
        EXPECT_DOUBLE_EQ(print_cur_offset(&y, c.level), c.nudged) << c.y << " " << c.level;
        EXPECT_DOUBLE_EQ(y, c.nudged);
    }
}

class PrintPageTest : public ReportsTest {
  protected:
    void SetUp() override {
        ReportsTest::SetUp();
        loadWavePage();
    }
    int top(int marker) { return uitest::intAttribute(printHandle, marker, ATTR_TOP); }
};

// No clamping: level 150 puts a marker's top at -44, above the graph, and -150 puts it at 528,
// below the graph's bottom at 450. The same level gives all three markers the same top.
TEST_F(PrintPageTest, MarkersSitBesideTheGraphAtTheirLevelsUnclamped) {
    // Graph top 50, height 400; markers 20 high.
    const std::pair<int, int> cases[] = {{100, 51},  {50, 146},   {33, 179}, {0, 242},
                                         {-37, 311}, {-100, 433}, {120, 13}, {-120, 471},
                                         {150, -44}, {-150, 528}};
    for (const auto& [level, expected] : cases) {
        SCOPED_TRACE("level " + std::to_string(level));
        print_cursor_generate(level, level, level);
        EXPECT_EQ(top(WAVEPRINT_MARKER_CH1), expected);
        EXPECT_EQ(top(WAVEPRINT_MARKER_CH2), expected);
        EXPECT_EQ(top(WAVEPRINT_MARKER_MATH), expected);
    }
}

TEST_F(PrintPageTest, EachLevelMovesItsOwnMarkerFromTheGraphAsItStands) {
    // Moving the graph's top from 50 to 60 moves every marker by the same 10, so positions come
    // from the graph's current top, not a stored one.
    print_cursor_generate(33, -37, 100);
    EXPECT_EQ(top(WAVEPRINT_MARKER_CH1), 179);
    EXPECT_EQ(top(WAVEPRINT_MARKER_CH2), 311);
    EXPECT_EQ(top(WAVEPRINT_MARKER_MATH), 51);

    ASSERT_EQ(SetCtrlAttribute(printHandle, WAVEPRINT_GRAPH, ATTR_TOP, 60), 0);
    print_cursor_generate(33, -37, 100);
    EXPECT_EQ(top(WAVEPRINT_MARKER_CH1), 189);
    EXPECT_EQ(top(WAVEPRINT_MARKER_CH2), 321);
    EXPECT_EQ(top(WAVEPRINT_MARKER_MATH), 61);
}

class PrintTablesTest : public PrintPageTest {
  protected:
    void SetUp() override {
        PrintPageTest::SetUp();
        prepare();
    }
    // A fresh page with sentinels in every cell, and distinctive copies.
    void prepare() {
        loadWavePage();
        Print_para1[0] = 35.2f;
        std::memcpy(Print_paraunit1[0], "us", 3);
        Print_para1[18] = -1234.567f;
        std::memcpy(Print_paraunit1[18], "mV", 3);
        Print_para2[0] = 1.0f;
        std::memcpy(Print_paraunit2[0], "KHz", 3);
        for (int table : {WAVEPRINT_TABLE_CH1, WAVEPRINT_TABLE_CH2}) {
            for (int r = 1; r <= 19; ++r) {
                ASSERT_EQ(SetTableCellVal(printHandle, table, MakePoint(1, r), 9000.0 + r), 0);
                ASSERT_EQ(SetTableCellVal(printHandle, table, MakePoint(2, r), "old"), 0);
            }
        }
    }
    bool untouched(int table) {
        for (int r = 1; r <= 19; ++r) {
            if (uitest::cellNumber(printHandle, table, 1, r) != 9000.0 + r ||
                uitest::cellText(printHandle, table, 2, r) != "old")
                return false;
        }
        return true;
    }
};

TEST_F(PrintTablesTest, TheArgumentChoosesTheTablesAndTheLayout) {
    struct Case {
        int which;
        int ch2Left, panelWidth, frameWidth;
        bool ch1, ch2;
    };
    // Argument 0 writes CH1 only, 1 writes CH2 only and moves that table left to 521, and 2 writes
    // both, widening the panel and the frame by the same 184 (708 to 892, 190 to 374).
    const Case cases[] = {{0, 705, 708, 190, true, false},
                          {1, 521, 708, 190, false, true},
                          {2, 705, 892, 374, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("argument " + std::to_string(c.which));
        prepare();
        print_para_tables(c.which);
        EXPECT_EQ(uitest::intAttribute(printHandle, WAVEPRINT_TABLE_CH2, ATTR_LEFT), c.ch2Left);
        EXPECT_EQ(uitest::panelAttribute(printHandle, ATTR_WIDTH), c.panelWidth);
        EXPECT_EQ(uitest::intAttribute(printHandle, WAVEPRINT_TABLE_FRAME, ATTR_WIDTH),
                  c.frameWidth);
        EXPECT_EQ(untouched(WAVEPRINT_TABLE_CH1), !c.ch1);
        EXPECT_EQ(untouched(WAVEPRINT_TABLE_CH2), !c.ch2);
        if (c.ch1) {
            // 35.2f widened to double is 35.20000076293945, so the cell holds the float's exact
            // value, not a rounded decimal.
            EXPECT_EQ(uitest::cellNumber(printHandle, WAVEPRINT_TABLE_CH1, 1, 1),
                      35.20000076293945);
            EXPECT_EQ(uitest::cellText(printHandle, WAVEPRINT_TABLE_CH1, 2, 1), "us");
            EXPECT_EQ(uitest::cellNumber(printHandle, WAVEPRINT_TABLE_CH1, 1, 19),
                      static_cast<double>(-1234.567f));
            EXPECT_EQ(uitest::cellText(printHandle, WAVEPRINT_TABLE_CH1, 2, 19), "mV");
            // Row 2, whose copy is not set here, is still overwritten with 0 and empty text, so
            // every row is written, not only nonzero ones.
            EXPECT_EQ(uitest::cellNumber(printHandle, WAVEPRINT_TABLE_CH1, 1, 2), 0.0);
            EXPECT_EQ(uitest::cellText(printHandle, WAVEPRINT_TABLE_CH1, 2, 2), "");
        }
        if (c.ch2) {
            EXPECT_EQ(uitest::cellNumber(printHandle, WAVEPRINT_TABLE_CH2, 1, 1), 1.0);
            EXPECT_EQ(uitest::cellText(printHandle, WAVEPRINT_TABLE_CH2, 2, 1), "KHz");
        }
        // The value cells stay numeric.
        EXPECT_EQ(uitest::cellType(printHandle, WAVEPRINT_TABLE_CH2, 1, 19), VAL_CELL_NUMERIC);
    }
}

// The unit fills its four bytes with no terminator and "mV" follows it; the cell reading "KHzX",
// not "KHzXmV", shows the reader stops at four bytes.
TEST_F(PrintTablesTest, AUnitFillingAllFourBytesIsReadNoFurther) {
    std::memcpy(Print_paraunit1[0], "KHzX", 4); // no terminator
    std::memcpy(Print_paraunit1[1], "mV", 3);
    print_para_tables(0);
    EXPECT_EQ(uitest::cellText(printHandle, WAVEPRINT_TABLE_CH1, 2, 1), "KHzX");
}

} // namespace
