// SPDX-License-Identifier: MIT
// The data table: point-by-point voltage and time rows with their units, the
// rows a long channel inserts, the channel ring and the panel's menu.
#include "reports/table.h"

#include "reports_fixture.h"

#include <vector>

namespace {

using reportstest::ReportsTest;

// Each test starts with the table panel loaded and both channel records' chnum at 2. The tests
// then fill wave1 or wave2 and a record, call DataTable with a channel code and read the cells
// back through uitest.
class DataTableTest : public ReportsTest {
  protected:
    void SetUp() override {
        ReportsTest::SetUp();
        loadTable();
        ch1sts.chnum = ch2sts.chnum = 2;
    }
    // Marks the rows the panel file defines: column 1 of row r holds 9000 + r.
    void markRows() {
        // Both tables are marked so a test can tell the rows DataTable wrote from the rows it
        // left. The value 9000 + r also shows whether a kept row has moved down.
        for (int table : {TABLE_CH1, TABLE_CH2}) {
            for (int r = 1; r <= uitest::tableRows(tableHandle, table); ++r)
                ASSERT_EQ(SetTableCellVal(tableHandle, table, MakePoint(1, r), 9000.0 + r), 0);
        }
    }
    // Column 1 of rows first..last of a table.
    std::vector<double> column1(int table, int first, int last) {
        std::vector<double> values;
        for (int r = first; r <= last; ++r)
            values.push_back(uitest::cellNumber(tableHandle, table, 1, r));
        return values;
    }
    // The values markRows writes into rows 1..count, for comparing with column1 over rows that
    // should be untouched.
    static std::vector<double> sentinels(int count) {
        std::vector<double> values;
        for (int r = 1; r <= count; ++r)
            values.push_back(9000.0 + r);
        return values;
    }
};

TEST_F(DataTableTest, EachRowListsThePointsVoltageAndTimeWithTheirUnits) {
    // wave is the raw point at row; voltage and time are the cell values that row must list, in
    // the given units.
    struct Case {
        int channel;
        int voltdiv, position, timediv, row;
        double wave;
        double voltage;
        const char* voltageUnit;
        double time;
        const char* timeUnit;
    };
    // The cases imply (wave − position) / 25 divisions at the code's volts per division. CH2 at
    // code 2 reads 11 against position 10, which is 1/25 of a division, and lists 0.4 mV, so code
    // 2 is 10 mV/div. A value that reaches 1000 of a unit moves to the next unit: 0.96 V lists as
    // 960 mV, and at time/div code 2 (8 ns a row) row 125 lists 1 us, not 1000 ns.
    const Case cases[] = {
        {0, 8, 0, 0, 1, 25, 1, "V", 2, "ns"},
        {0, 8, 0, 0, 2, 24, 960, "mV", 4, "ns"},
        {0, 8, 0, 0, 3, -25, -1, "V", 6, "ns"},
        {0, 8, 0, 0, 250, 0, 0, "mV", 500, "ns"},
        {0, 7, 0, 2, 124, 50, 1, "V", 992, "ns"},
        {0, 7, 0, 2, 125, 49, 980, "mV", 1, "us"},
        {0, 13, -100, 22, 24, 100, 400, "V", 960, "ms"},
        {0, 13, -100, 22, 25, 100, 400, "V", 1, "s"},
        {0, 0, 0, -3, 1, 1, 0.08, "mV", 0.2, "ns"},
        // CH2's times follow CH1's time base, whatever CH2's record says.
        {1, 2, 10, 0, 1, 10, 0, "mV", 2, "ns"},
        {1, 2, 10, 0, 2, 11, 0.4, "mV", 4, "ns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("channel " + std::to_string(c.channel) + " row " + std::to_string(c.row));
        freshRow();
        _paraitem& sts = c.channel == 0 ? ch1sts : ch2sts;
        double* wave = c.channel == 0 ? wave1 : wave2;
        sts.voltdiv = c.voltdiv;
        sts.position = c.position;
        // 250 points, so exactly the panel's rows are listed and none is inserted.
        sts.total_dot = 250;
        // Time comes from CH1's record for either channel; CH2's own code is set to 5 so a time
        // read from it would show up.
        ch1sts.timediv = c.timediv;
        if (c.channel == 1)
            ch2sts.timediv = 5;
        // Rows count from 1 and the wave from 0; only this one point is set for the case.
        wave[c.row - 1] = c.wave;
        // Code 0 fills the CH1 table from ch1sts and wave1, code 1 the CH2 table from ch2sts and
        // wave2.
        DataTable(c.channel);
        const int table = c.channel == 0 ? TABLE_CH1 : TABLE_CH2;
        EXPECT_DOUBLE_EQ(uitest::cellNumber(tableHandle, table, 1, c.row), c.voltage);
        EXPECT_EQ(uitest::cellText(tableHandle, table, 2, c.row), c.voltageUnit);
        EXPECT_DOUBLE_EQ(uitest::cellNumber(tableHandle, table, 3, c.row), c.time);
        EXPECT_EQ(uitest::cellText(tableHandle, table, 4, c.row), c.timeUnit);
    }
}

TEST_F(DataTableTest, TheCellsHoldTheValuesExactly) {
    // 1/3 of a division at 2 mV/div: the report reads the double back, so it
    // must not be rounded to what the cell shows.
    ch1sts.voltdiv = 0;
    // One point, so only row 1 is written.
    ch1sts.total_dot = 1;
    wave1[0] = 25.0 / 3.0;
    DataTable(0);
    // EXPECT_EQ rather than EXPECT_DOUBLE_EQ: the cell must equal 25/3 / 25 × 2, that is 2/3 mV,
    // exactly.
    EXPECT_EQ(uitest::cellNumber(tableHandle, TABLE_CH1, 1, 1), 25.0 / 3.0 / 25.0 * 2);
}

TEST_F(DataTableTest, LongChannelsInsertTheirRowsAboveTheRowsHeldBefore) {
    // Each case: the fills, then the expected rows: column 1 values, top down.
    struct Fill {
        int totalDot;
        double wave; // every point; at 1 V/div, 25 points list 1 V
    };
    struct Case {
        const char* name;
        std::vector<Fill> fills;
        int rowsAfter;
        std::vector<std::pair<int, double>> blocks; // (row count, value); -1 = sentinels
    };
    // Up to 250 points overwrite rows in place. More points insert total_dot rows at the top and
    // push the rows held before down: 251 points give 251 + 250 = 501 rows. A second fill inserts
    // again above the first, so two fills of 300 give 850 rows with the newest on top. 7000 points
    // insert only 6000 rows, 6250 in all.
    const Case cases[] = {
        {"250 points", {{250, 25}}, 250, {{250, 1}}},
        {"251 points", {{251, 25}}, 501, {{251, 1}, {250, -1}}},
        {"two fills of 300", {{300, 25}, {300, 50}}, 850, {{300, 2}, {300, 1}, {250, -1}}},
        {"7000 points", {{7000, 25}}, 6250, {{6000, 1}, {250, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRow();
        // The sentinels go in before any fill, so they mark exactly the rows held before.
        markRows();
        ch1sts.voltdiv = 8;
        for (const Fill& f : c.fills) {
            ch1sts.total_dot = f.totalDot;
            std::fill(std::begin(wave1), std::end(wave1), f.wave);
            DataTable(0);
        }
        // ASSERT, so the block checks below never read past the table's last row.
        ASSERT_EQ(uitest::tableRows(tableHandle, TABLE_CH1), c.rowsAfter);
        int row = 1;
        // Blocks are read top down, each starting where the last one ended.
        for (const auto& [count, value] : c.blocks) {
            const std::vector<double> got = column1(TABLE_CH1, row, row + count - 1);
            const std::vector<double> want =
                value < 0 ? sentinels(count) : std::vector<double>(count, value);
            EXPECT_EQ(got, want) << "rows " << row << ".." << row + count - 1;
            row += count;
        }
        // The inserted rows take their columns' cell types.
        EXPECT_EQ(uitest::cellText(tableHandle, TABLE_CH1, 2, 1), "V");
        EXPECT_EQ(uitest::cellType(tableHandle, TABLE_CH1, 3, 1), VAL_CELL_NUMERIC);
        // The CH2 table was not touched.
        EXPECT_EQ(column1(TABLE_CH2, 1, 250), sentinels(250));
    }
}

// Valid channel codes are 0, 1 and 2 (both), and volts/div codes 20 and −1 are refused. Time/div
// codes −4 and 28 are refused, while code −3 is listed by the first test. A refused input leaves
// all 250 sentinels and adds no rows. Both channels take CH1's time base, so a bad time/div code
// with code 2 stops CH2 too, while a bad CH1 volts/div code stops only CH1.
TEST_F(DataTableTest, OutOfRangeRecordsAndCodesFillNothing) {
    struct Case {
        const char* name;
        int code;
        int ch1TotalDot, ch1Voltdiv, timediv;
        bool ch2Filled;
    };
    const Case cases[] = {
        {"negative point count", 0, -5, 8, 0, false},
        {"volts/div code 20", 0, 250, 20, 0, false},
        {"volts/div code -1", 0, 250, -1, 0, false},
        {"time/div code 28", 2, 250, 8, 28, false},
        {"time/div code -4", 2, 250, 8, -4, false},
        {"code 3", 3, 250, 8, 0, false},
        {"code -1", -1, 250, 8, 0, false},
        {"both, CH1 volts/div bad", 2, 250, 99, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRow();
        markRows();
        ch1sts.total_dot = c.ch1TotalDot;
        ch1sts.voltdiv = c.ch1Voltdiv;
        ch1sts.timediv = c.timediv;
        // CH2's record is always valid, so only the case's fault can keep it from filling.
        ch2sts.voltdiv = 8;
        ch2sts.total_dot = 250;
        std::fill(std::begin(wave1), std::end(wave1), 25.0);
        std::fill(std::begin(wave2), std::end(wave2), 25.0);
        DataTable(c.code);
        EXPECT_EQ(uitest::tableRows(tableHandle, TABLE_CH1), 250);
        EXPECT_EQ(column1(TABLE_CH1, 1, 250), sentinels(250));
        // At volts/div 8, 25 points read as 1 V, so a filled CH2 shows 1.0 in every row.
        EXPECT_EQ(column1(TABLE_CH2, 1, 250),
                  c.ch2Filled ? std::vector<double>(250, 1.0) : sentinels(250));
    }
}

// Ring 1 moves the CH2 table to left 24. Rings 0 and 2 keep it at 340, and only ring 2 widens the
// panel to 632, so in ring 0 it lies beyond the 316-wide panel. With receive_flag set, the ring
// also fills the tables it selects: CH1 for rings 0 and 2, CH2 for rings 1 and 2. wave2 at 50
// points reads 2 V.
TEST_F(DataTableTest, TheRingLaysThePanelOutAndFillsOnlyWithData) {
    struct Case {
        int ring;
        int ch2Left, width;
    };
    const Case cases[] = {{0, 340, 316}, {1, 24, 316}, {2, 340, 632}};
    ch1sts.voltdiv = ch2sts.voltdiv = 8;
    std::fill(std::begin(wave1), std::end(wave1), 25.0);
    std::fill(std::begin(wave2), std::end(wave2), 50.0);
    for (const Case& c : cases) {
        for (int received : {0, 1}) {
            SCOPED_TRACE("ring " + std::to_string(c.ring) + " data " + std::to_string(received));
            // Reloaded on each pass, so layout and rows start from the panel file rather than from
            // the previous case.
            loadTable();
            markRows();
            receive_flag = received;
            // The value is set first and the callback is then called directly with a commit, as a
            // user's choice would deliver it.
            ASSERT_EQ(SetCtrlVal(tableHandle, TABLE_CHANNEL_RING, c.ring), 0);
            EXPECT_EQ(DataCH_select(tableHandle, TABLE_CHANNEL_RING, EVENT_COMMIT, nullptr, 0, 0),
                      0);
            EXPECT_EQ(uitest::intAttribute(tableHandle, TABLE_CH2, ATTR_LEFT), c.ch2Left);
            EXPECT_EQ(uitest::panelAttribute(tableHandle, ATTR_WIDTH), c.width);
            const bool ch1 = received == 1 && c.ring != 1;
            const bool ch2 = received == 1 && c.ring != 0;
            EXPECT_EQ(uitest::cellNumber(tableHandle, TABLE_CH1, 1, 1), ch1 ? 1.0 : 9001.0);
            EXPECT_EQ(uitest::cellNumber(tableHandle, TABLE_CH2, 1, 1), ch2 ? 2.0 : 9001.0);
        }
    }
}

// Event 2 is not a commit: even with data present and ring 1 chosen, neither the layout nor CH2's
// row 1 changes.
TEST_F(DataTableTest, TheRingIgnoresEventsOtherThanCommit) {
    markRows();
    receive_flag = 1;
    ch1sts.voltdiv = 8;
    ASSERT_EQ(SetCtrlVal(tableHandle, TABLE_CHANNEL_RING, 1), 0);
    const int left = uitest::intAttribute(tableHandle, TABLE_CH2, ATTR_LEFT);
    const int width = uitest::panelAttribute(tableHandle, ATTR_WIDTH);
    EXPECT_EQ(DataCH_select(tableHandle, TABLE_CHANNEL_RING, 2, nullptr, 0, 0), 0);
    EXPECT_EQ(uitest::intAttribute(tableHandle, TABLE_CH2, ATTR_LEFT), left);
    EXPECT_EQ(uitest::panelAttribute(tableHandle, ATTR_WIDTH), width);
    EXPECT_EQ(uitest::cellNumber(tableHandle, TABLE_CH2, 1, 1), 9001.0);
}

TEST_F(DataTableTest, TheRingIsBoundToItsCallback) {
    // The opener dims the ring, so no user reaches it; the binding still holds.
    ASSERT_EQ(InstallPopup(tableHandle), 0);
    receive_flag = 0;
    // operate goes through the installed callback. CH2's move to left 24 shows ring 1's layout was
    // applied, and with receive_flag 0 nothing is filled.
    EXPECT_TRUE(uitest::operate(tableHandle, TABLE_CHANNEL_RING, 1));
    EXPECT_TRUE(uitest::unboundCallbacks().empty());
    EXPECT_EQ(uitest::intAttribute(tableHandle, TABLE_CH2, ATTR_LEFT), 24);
}

TEST_F(DataTableTest, TheMenuSavesClosesOrDoesNothing) {
    // Saving with no file chosen ends after the file popup with the given title, and the panel
    // stays loaded.
    uitest::expectPopup(uitest::expectFile(VAL_NO_FILE_SELECTED, "", "TalbeFile Storage"));
    Datamenu(0, DATAMENU_SAVE, nullptr, tableHandle);
    EXPECT_EQ(uitest::pendingPopupExpectations(), 0u);
    EXPECT_TRUE(uitest::isLoaded(tableHandle));

    // Item 5 leaves the panel loaded and adds no popup to the one from saving.
    Datamenu(0, 5, nullptr, tableHandle);
    EXPECT_TRUE(uitest::isLoaded(tableHandle));
    EXPECT_EQ(uitest::popupTranscript().size(), 1u);

    // Close unloads the table panel.
    Datamenu(0, DATAMENU_CLOSE, nullptr, tableHandle);
    EXPECT_FALSE(uitest::isLoaded(tableHandle));
}

} // namespace
