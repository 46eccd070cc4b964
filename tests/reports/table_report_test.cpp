// SPDX-License-Identifier: MIT
// The data-table report: its fixed blocks byte for byte, the rows it takes
// from the tables, and saves that fail without harming an older report.
#include "reports/table.h"

#include "platform/files.h"
#include "reports_fixture.h"

#include <csignal>
#include <sys/resource.h>

#include <vector>

namespace {

using reportstest::readFile;
using reportstest::ReportsTest;
using reportstest::TempDir;
using reportstest::writeFile;

// The message every failed save shows, after the file dialog.
constexpr char kSaveFailed[] = "Can't save the table file!\nPlease check the path and the disk.";

// `line` followed by NUL bytes up to `size`.
std::string block(const std::string& line, std::size_t size) {
    std::string b = line;
    b.resize(size, '\0');
    return b;
}

// Each section is a 10-byte channel title, this 80-byte header, then 500 bytes per row: 90 + 500 *
// rows.
const std::string kHeader = block("NO.      Voltage  Voltage_Unit    Time     Time_Unit\n", 80);

std::string row(const char* line) {
    return block(std::string(line) + "\n", 500);
}

class TableReportTest : public ReportsTest {
  protected:
    void SetUp() override {
        ReportsTest::SetUp();
        ASSERT_FALSE(dir_.path().empty());
        // The save dialog opens in this folder, as the dialog check expects; TearDown sets the
        // folder back to "".
        SetProjectDir(dir_.path().c_str());
        loadTable();
    }
    void TearDown() override {
        SetProjectDir("");
        ReportsTest::TearDown();
    }
    // The small two-channel fill the golden report is made from.
    void fillGolden() {
        ch1sts.chnum = 2;
        ch1sts.voltdiv = 8;
        ch1sts.position = 0;
        ch1sts.total_dot = 3;
        wave1[0] = 25;
        wave1[1] = 24;
        wave1[2] = -25;
        ch2sts.voltdiv = 2;
        ch2sts.position = 10;
        ch2sts.total_dot = 2;
        wave2[0] = 10;
        wave2[1] = 11;
        ch1sts.timediv = 0;
        // Fills the table with both channels; the channel code 2 set above makes the save write
        // both sections.
        DataTable(2);
    }
    // Runs the save with the user choosing `path`.
    void save(const std::string& path, int status = VAL_NEW_FILE_SELECTED) {
        uitest::expectPopup(uitest::expectFile(status, path, "TalbeFile Storage"));
        Table_save();
    }
    std::string path(const char* name = "report.xls") const { return dir_.file(name); }

    TempDir dir_;
};

const std::string kChannel1 = block("Channel1\n", 10) + kHeader +
                              row("1        1.00          V          2.00        ns    ") +
                              row("2        960.00        mV         4.00        ns    ") +
                              row("3        -1.00         V          6.00        ns    ");
const std::string kChannel2 = block("Channel2\n", 10) + kHeader +
                              row("1        0.00          mV         2.00        ns    ") +
                              row("2        0.40          mV         4.00        ns    ");

TEST_F(TableReportTest, TheReportIsTheFixedBlocksOfBothChannels) {
    fillGolden();
    save(path());
    const std::string bytes = readFile(path());
    // CH1's three rows give 90 + 1500 = 1590 bytes and CH2's two rows 90 + 1000 = 1090, 2680
    // together.
    ASSERT_EQ(bytes.size(), 2680u);
    EXPECT_EQ(bytes, kChannel1 + kChannel2);

    // The dialog as the user sees it.
    const uitest::PopupRecord& dialog = uitest::popupTranscript().front();
    EXPECT_EQ(dialog.kind, uitest::PopupKind::FileSelect);
    EXPECT_EQ(dialog.directory, dir_.path().string());
    EXPECT_EQ(dialog.filePattern, "*.xls");
    EXPECT_EQ(dialog.fileTypeList, "TalbeFile(*,xls)");
    EXPECT_EQ(dialog.title, "TalbeFile Storage");
    EXPECT_EQ(dialog.buttonLabel, VAL_SAVE_BUTTON);
    EXPECT_EQ(uitest::popupTranscript().size(), 1u);
}

TEST_F(TableReportTest, TheChannelCodeOfTheLastTransferNamesTheSections) {
    fillGolden();
    struct Case {
        int chnum;
        std::string expected;
    };
    // Code 0 writes only channel 1, 1 only channel 2, 2 both; each case overwrites the same file.
    const Case cases[] = {{0, kChannel1}, {1, kChannel2}, {2, kChannel1 + kChannel2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("chnum " + std::to_string(c.chnum));
        ch1sts.chnum = c.chnum;
        save(path(), VAL_EXISTING_FILE_SELECTED);
        EXPECT_EQ(readFile(path()), c.expected);
    }
}

TEST_F(TableReportTest, NoTransferYetWritesNoFile) {
    fillGolden();
    // Codes outside 0 to 2 write nothing: an existing report keeps its bytes and a new path is not
    // created.
    for (int chnum : {3, 7, -1}) {
        SCOPED_TRACE("chnum " + std::to_string(chnum));
        ch1sts.chnum = chnum;
        writeFile(path(), "an older report");
        save(path(), VAL_EXISTING_FILE_SELECTED);
        EXPECT_EQ(readFile(path()), "an older report");
        save(path("new.xls"));
        EXPECT_FALSE(std::filesystem::exists(path("new.xls")));
    }
    // Two dialogs for each of the three codes and no message: such a save fails silently.
    EXPECT_EQ(uitest::popupTranscript().size(), 6u); // the dialogs only
}

TEST_F(TableReportTest, ReportSizesFollowTheRowCount) {
    ch1sts.voltdiv = ch2sts.voltdiv = 8;
    struct Case {
        int chnum, points;
        std::size_t bytes;
    };
    // 250 rows give 90 + 125000 = 125090 bytes, two channels twice that, and 6000 rows 90 +
    // 3000000.
    const Case cases[] = {{0, 250, 125090}, {2, 250, 250180}, {0, 6000, 3000090}};
    for (const Case& c : cases) {
        SCOPED_TRACE("points " + std::to_string(c.points));
        // A freshly loaded table for each case, filled anew by DataTable.
        loadTable();
        ch1sts.chnum = c.chnum;
        ch1sts.total_dot = ch2sts.total_dot = c.points;
        DataTable(c.chnum);
        save(path(), VAL_EXISTING_FILE_SELECTED);
        const std::string bytes = readFile(path());
        ASSERT_EQ(bytes.size(), c.bytes);
        if (c.points == 6000) {
            // Row 6000 starts after the 90-byte head and 5999 earlier rows; its number fills four
            // of the nine-column field.
            const std::size_t last = 10 + 80 + 5999 * 500;
            EXPECT_EQ(bytes.substr(last, 9), "6000     ");
        }
    }
}

// Row k lies at 2k ns: row 500 at 1000 ns reads 1.00 us, and rows 999 and 1000 (1998 and 2000 ns)
// both read 2.00 us.
TEST_F(TableReportTest, RowNumbersTakeFourDigitsFromAThousandRows) {
    ch1sts.chnum = 0;
    ch1sts.voltdiv = 8;
    ch1sts.total_dot = 1000;
    DataTable(0);
    save(path());
    const std::string bytes = readFile(path());
    ASSERT_EQ(bytes.size(), 500090u);
    // Row k starts at 90 + (k - 1) * 500, just after the channel title and the header.
    const auto line = [&](int k) { return bytes.substr(90 + (k - 1) * 500u, 500); };
    EXPECT_EQ(line(1), row("1        0.00          mV         2.00        ns    "));
    EXPECT_EQ(line(499), row("499      0.00          mV         998.00      ns    "));
    EXPECT_EQ(line(500), row("500      0.00          mV         1.00        us    "));
    EXPECT_EQ(line(999), row("999      0.00          mV         2.00        us    "));
    EXPECT_EQ(line(1000), row("1000     0.00          mV         2.00        us    "));
}

TEST_F(TableReportTest, RowsComeFromTheTableAndNotFromTheTraces) {
    struct Case {
        const char* name;
        int filled;   // points listed by the fill (0: never filled)
        int totalDot; // at the time of saving
        int rows;     // rows in the report
    };
    // A fill of 3 saved at 2 points yields 2 rows; a table never filled, saved at 300 points,
    // yields 250 rows.
    const Case cases[] = {
        {"fewer points than rows filled", 3, 2, 2},
        {"never filled, more points than the table holds", 0, 300, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadTable();
        ch1sts.chnum = 0;
        ch1sts.voltdiv = 8;
        ch1sts.total_dot = c.filled;
        // Every trace point reads 1.00 V at voltdiv 8, so the 0.00 cells below prove the report
        // reads the table, not wave1.
        std::fill(std::begin(wave1), std::end(wave1), 25.0);
        if (c.filled > 0)
            DataTable(0);
        ch1sts.total_dot = c.totalDot;
        save(path(), VAL_EXISTING_FILE_SELECTED);
        const std::string bytes = readFile(path());
        ASSERT_EQ(bytes.size(), 90u + 500u * static_cast<std::size_t>(c.rows));
        if (c.filled == 0) {
            // Cells as the panel file defines them: 0 and empty units.
            EXPECT_EQ(bytes.substr(90, 500),
                      row("1        0.00                     0.00              "));
            EXPECT_EQ(bytes.substr(90 + 249 * 500, 500),
                      row("250      0.00                     0.00              "));
        }
    }

    // A cell changed after the fill is what the report shows.
    loadTable();
    ch1sts.chnum = 0;
    ch1sts.voltdiv = 8;
    ch1sts.total_dot = 3;
    wave1[0] = 25;
    wave1[1] = 24;
    wave1[2] = -25;
    DataTable(0);
    // Changed after the fill: the report still lists the filled table, with the cell set below.
    wave1[0] = 100;
    // The first row's voltage cell; the report prints 12345.678 as "12345".
    ASSERT_EQ(SetTableCellVal(tableHandle, TABLE_CH1, MakePoint(1, 1), 12345.678), 0);
    save(path(), VAL_EXISTING_FILE_SELECTED);
    const std::string bytes = readFile(path());
    EXPECT_EQ(bytes.substr(90, 500), row("1        12345         V          2.00        ns    "));
    // Offset 590 is 10 + 80 + 500, where the second row starts; from there the report equals the
    // golden channel 1.
    EXPECT_EQ(bytes.substr(590), kChannel1.substr(590));
}

TEST_F(TableReportTest, CancelWritesNothingSilently) {
    fillGolden();
    // A cancelled dialog creates no file and shows no message: the dialog is the only popup.
    save("", VAL_NO_FILE_SELECTED);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    EXPECT_EQ(uitest::popupTranscript().size(), 1u);
}

// Each failure expects its logged error and the same message, and none of them touches the old
// report or leaves a file behind.
TEST_F(TableReportTest, AFailedSaveSaysSoAndKeepsTheOldReport) {
    testsupport::log_check().expectError("cannot create a temporary file");
    testsupport::log_check().expectError("cannot replace");
    testsupport::log_check().expectError("cannot write");
    testsupport::log_check().expectError("the chosen path is longer than");
    fillGolden();
    // The explicit length 26 keeps the NUL and the bytes after it, which a plain C-string would
    // drop.
    const std::string old = std::string("an older report\0with a NUL", 26);

    // A path the dialog cannot return.
    uitest::expectPopup(uitest::expectFile(VAL_NEW_FILE_SELECTED, std::string(300, 'x')));
    uitest::expectPopup(uitest::expectMessage(reportstest::kTitle, kSaveFailed));
    Table_save();

    // A folder that does not exist.
    uitest::expectPopup(uitest::expectFile(VAL_NEW_FILE_SELECTED, path("missing/report.xls")));
    uitest::expectPopup(uitest::expectMessage(reportstest::kTitle, kSaveFailed));
    Table_save();
    EXPECT_FALSE(std::filesystem::exists(path("missing")));

    // A path that names a folder.
    std::filesystem::create_directory(path("folder.xls"));
    uitest::expectPopup(uitest::expectFile(VAL_EXISTING_FILE_SELECTED, path("folder.xls")));
    uitest::expectPopup(uitest::expectMessage(reportstest::kTitle, kSaveFailed));
    Table_save();
    EXPECT_TRUE(std::filesystem::is_directory(path("folder.xls")));
    EXPECT_TRUE(std::filesystem::is_empty(path("folder.xls")));

    // A disk that fills up halfway through the report.
    writeFile(path(), old);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes an over-limit write fail with an error instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 1000 bytes is less than the 2680-byte report, so the write fails partway through.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    uitest::expectPopup(uitest::expectFile(VAL_EXISTING_FILE_SELECTED, path()));
    uitest::expectPopup(uitest::expectMessage(reportstest::kTitle, kSaveFailed));
    Table_save();
    // The limit and the handler are restored before any check, so a failed check cannot leave them
    // in place.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);
    // The old report, NUL included, is unchanged: the failed save did not overwrite it in place.
    EXPECT_EQ(readFile(path()), old);

    // Nothing is left behind: only the old report and the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator lists entries in no set order, so the names are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.xls", "report.xls"}));
}

} // namespace
