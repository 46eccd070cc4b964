// SPDX-License-Identifier: MIT
// The parameter report: its bytes, the channel it names and takes its values
// from, the save dialog, and the cases that write nothing.
#include "para_usb_fixture.h"

#include "platform/files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace paratest;
namespace fs = std::filesystem;

constexpr const char* kNames[19] = {
    "Frequency", "Period", "Rise Time", "Fall Time", "Pulse Width+", "Pulse Width-", "Vover",
    "Vpre",      "Duty+",  "Duty-",     "Vmean",     "Vpp",          "Vrms",         "Vtop",
    "Vbase",     "Vmid",   "Vmax",      "Vmin",      "Vamp",
};

// A report whose every row reads "0.00" with an empty unit.
Bytes zeroReport(const char* channel) {
    // The expected file is a fixed 9600 zeroed bytes: the header at offset 0 and row i at 100 +
    // i*500, so row 0 starts at 100 and row 18 at 9100, and every gap stays zero.
    Bytes image(9600, 0);
    const std::string header = std::string(channel) + "\nParameter\tValue\tUnit";
    std::copy(header.begin(), header.end(), image.begin());
    for (std::size_t i = 0; i < 19; ++i) {
        const std::string row = std::string("\n") + kNames[i] + "\t0.00  \t";
        std::copy(row.begin(), row.end(), image.begin() + 100 + static_cast<long>(i) * 500);
    }
    return image;
}

// Reads the whole file as raw bytes; a path that cannot be opened reads back as no bytes, so a
// comparison against a report then fails.
Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ParaReport : public ParaTest {
  protected:
    void SetUp() override {
        ParaTest::SetUp();
        // mkdtemp replaces the X's in place, so `pattern` holds the created directory's name
        // afterwards; it becomes the project directory, where the dialog is expected to open.
        char pattern[] = "/tmp/kelvra-report-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        SetProjectDir(dir.c_str());
    }
    void TearDown() override {
        SetProjectDir("");
        fs::remove_all(dir);
        ParaTest::TearDown();
    }
    // Menu item 3 with the user choosing `path` (answer `status`), and the
    // message expected after the dialog, if any.
    void save(const fs::path& path, int status = VAL_NEW_FILE_SELECTED,
              const char* message = nullptr) {
        // The file dialog's answer is queued before the menu is chosen, and any message after it;
        // they are matched in that order.
        uitest::expectPopup(uitest::expectFile(status, path.string(), "ParameterFile Storage"));
        if (message != nullptr) {
            uitest::expectPopup(uitest::expectMessage("System Message", message));
        }
        ASSERT_TRUE(uitest::chooseMenu(paraHandle, PARAMENU_SAVE));
    }
    fs::path dir;
};

TEST_F(ParaReport, ChannelOneReportOfTheFixture) {
    openParaPanel(0);
    usbFetch(0, g4Block());
    save(dir / "g4.xls");

    // A good save shows only the dialog and no confirmation, hence the transcript of exactly one
    // popup.
    EXPECT_EQ(fileBytes(dir / "g4.xls"), dataFile("g4_report_ch1.xls"));
    ASSERT_EQ(uitest::popupTranscript().size(), 1u);
    const uitest::PopupRecord& dialog = uitest::popupTranscript()[0];
    EXPECT_EQ(dialog.kind, uitest::PopupKind::FileSelect);
    EXPECT_EQ(dialog.directory, dir.string());
    EXPECT_EQ(dialog.filePattern, "*.xls");
    EXPECT_EQ(dialog.fileTypeList, "ParameterFile(*.xls)");
    EXPECT_EQ(dialog.buttonLabel, VAL_SAVE_BUTTON);
    EXPECT_STREQ(dirname, dir.c_str());
}

TEST_F(ParaReport, TheRingChoosesTheChannelOfHeaderAndValues) {
    Bytes ch2Report = dataFile("g4_report_ch1.xls");
    // Byte 7 is the digit after the seven letters of "Channel", so this turns the Channel1 fixture
    // report into a Channel2 header with the same values.
    ch2Report[7] = '2';
    const Bytes otherBlock = withRecord(withRecord(g4Block(), 0, 5.0F, "Hz"), 11, 2.0F, "mV");
    struct Case {
        const char* why;
        int ring;
        int fetchCh1; // 0 none, 1 the fixture, 2 another block
        int fetchCh2;
        Bytes expected;
    };
    // The last case fetches a different block into CH2 while the ring is on CH1 and still expects
    // the CH1 fixture report, so values never come from the unselected channel.
    const Case cases[] = {
        {"CH2 fetched, ring CH2", 1, 0, 1, ch2Report},
        {"nothing fetched, ring CH1", 0, 0, 0, zeroReport("Channel1")},
        {"only CH1 fetched, ring CH2", 1, 1, 0, zeroReport("Channel2")},
        {"CH1 then CH2 fetched for a preview, ring CH1", 0, 1, 2, dataFile("g4_report_ch1.xls")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The zero-report cases rely on no fetch from an earlier case surviving into this one.
        freshRow();
        openParaPanel(c.ring);
        if (c.fetchCh1 != 0) {
            usbFetch(1, c.fetchCh1 == 1 ? g4Block() : otherBlock);
        }
        if (c.fetchCh2 != 0) {
            usbFetch(2, c.fetchCh2 == 1 ? g4Block() : otherBlock);
        }
        save(dir / "r.xls");
        EXPECT_EQ(fileBytes(dir / "r.xls"), c.expected);
    }
}

// The old file is 20000 bytes, longer than the 9600-byte report; exact equality shows the file is
// replaced, not overwritten in place with a tail left over.
TEST_F(ParaReport, ReplacesAnExistingLongerFile) {
    openParaPanel(0);
    usbFetch(1, g4Block());
    const fs::path target = dir / "old.xls";
    {
        std::ofstream out(target, std::ios::binary);
        out << std::string(20000, 'x');
    }
    save(target, VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(fileBytes(target), dataFile("g4_report_ch1.xls"));
}

// Ring value 2 selects both channels; the refusal comes before any dialog, and the directory stays
// empty.
TEST_F(ParaReport, BothChannelsAreRefusedBeforeTheDialog) {
    openParaPanel(2);
    uitest::expectPopup(uitest::expectMessage("System Message", "Only for single channel."));
    ASSERT_TRUE(uitest::chooseMenu(paraHandle, PARAMENU_SAVE));
    EXPECT_EQ(uitest::popupTranscript().size(), 1u) << "no file dialog";
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ParaReport, CancelWritesNothingAndSaysNothing) {
    openParaPanel(0);
    save(dir / "never.xls", VAL_NO_FILE_SELECTED);
    EXPECT_EQ(uitest::popupTranscript().size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir));
}

// The missing subdirectory makes the save fail; the directory staying empty shows no temporary
// file is left behind.
TEST_F(ParaReport, UnwritablePathIsReported) {
    testsupport::log_check().expectError("cannot create a temporary file");
    openParaPanel(0);
    save(dir / "missing" / "r.xls", VAL_NEW_FILE_SELECTED,
         "Can't save the parameter file!\nPlease check the path and the disk.");
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
