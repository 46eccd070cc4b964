// SPDX-License-Identifier: MIT
// The print page read back from the model: what each waveform mode draws and
// writes, the settings texts, the screen-image page, and the commands that
// choose the mode and close the previews.
#include "reports/print.h"

#include "reports_fixture.h"

#include <cstdint>
#include <vector>

namespace {

using reportstest::ReportsTest;
using reportstest::TempDir;

// Settings block ids in the order: name, name 2, volts/div, position,
// time/div, H position, acquisition, coupling, invert, BW limit, filter,
// filter type.
constexpr int kBlockA[] = {19, 18, 40, 39, 36, 34, 32, 22, 31, 28, 26, 24};
// The second settings block, field by field in the same order as kBlockA, so index 4 is block A's
// time/div (36) in one and block B's (37) in the other.
constexpr int kBlockB[] = {21, 20, 41, 38, 37, 35, 33, 23, 30, 29, 27, 25};

// A drawn plot reduced to its point count and first x, which is enough to tell CH1, CH2 and math
// apart by the counts set in PrintTest::SetUp.
struct PlotShape {
    std::size_t n;
    double firstX;
    // The defaulted equality lets whole vectors of shapes be compared in one EXPECT_EQ.
    bool operator==(const PlotShape&) const = default;
};

// Lets gtest print a mismatched shape as "(n, firstX)" rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const PlotShape& p) {
    return out << "(" << p.n << ", " << p.firstX << ")";
}

// Matches ch1sts in PrintTest::SetUp: 250 points, the first at x = -125; kCh2 and kMath match
// ch2sts and mchsts the same way.
constexpr PlotShape kCh1{250, -125};
constexpr PlotShape kCh2{200, -100};
constexpr PlotShape kMath{150, -75};

// Gives each channel its own point count, start, H position and position, so every check can tell
// from a number which channel it came from.
class PrintTest : public ReportsTest {
  protected:
    void SetUp() override {
        ReportsTest::SetUp();
        loadWavePage();
        ch1sts.total_dot = 250;
        ch1sts.start_addr = -125;
        // CH1's 11 and CH2's 22 differ, so WAVEPRINT_HPOS shows which channel's H position a mode
        // prints.
        ch1sts.horizon_p = 11;
        // The positions 33, -37 and 100 put the three markers at different tops (179, 311 and 51),
        // which the mode test checks.
        ch1sts.position = 33;
        ch2sts.total_dot = 200;
        ch2sts.start_addr = -100;
        ch2sts.horizon_p = 22;
        ch2sts.position = -37;
        mchsts.total_dot = 150;
        mchsts.start_addr = -75;
        mchsts.position = 100;
        // With fft_flag 0 the math slot draws mchsts; TheSpectrumTakesTheMathSlot sets it to 1 to
        // draw the spectrum instead.
        fft_flag = 0;
    }
    // Reads the graph's plots in the order uitest::plots returns them, so the expected vectors
    // also give the drawing order.
    std::vector<PlotShape> plotShapes() {
        std::vector<PlotShape> shapes;
        for (const uitest::PlotInfo& p : uitest::plots(printHandle, WAVEPRINT_GRAPH))
            shapes.push_back({p.y.size(), p.firstX});
        return shapes;
    }
    // Reads the twelve text values in the order of the ids passed, so an index into the result
    // means the same field for kBlockA and kBlockB.
    std::vector<std::string> texts(const int (&ids)[12]) {
        std::vector<std::string> out;
        for (int id : ids)
            out.push_back(uitest::textValue(printHandle, id));
        return out;
    }
    int attr(int ctrl, int attribute) { return uitest::intAttribute(printHandle, ctrl, attribute); }
    bool visible(int ctrl) { return attr(ctrl, ATTR_VISIBLE) != 0; }
    // True only if every control of the block has the expected visibility; it stops at the first
    // that differs.
    bool blockVisible(const int (&ids)[12], bool expected) {
        for (int id : ids) {
            if (visible(id) != expected)
                return false;
        }
        return true;
    }
};

// One row per print mode: single-channel modes narrow the page to 708 and put the CH2 table at
// 521, two-channel modes widen it to 892 with a 374-wide frame.
TEST_F(PrintTest, EachModeDrawsItsTracesTablesSettingsAndMarkers) {
    struct Case {
        int mode;
        std::vector<PlotShape> plots;
        bool table1, table2;
        int table2Left, width, frame, heading;
        const char* blockAName;
        bool blockB;
        bool marker1, marker2, markerMath;
        // The expected H position: CH1's 11 in modes 0, 3 and 5, CH2's 22 in modes 1, 2 and 4.
        int hpos;
    };
    const Case cases[] = {
        {0, {kCh1}, true, false, 705, 708, 190, 228, "CH1", false, true, false, false, 11},
        {1, {kCh2}, false, true, 521, 708, 190, 228, "CH2", false, false, true, false, 22},
        {2, {kCh1, kCh2}, true, true, 705, 892, 374, 328, "CH1", true, true, true, false, 22},
        {3, {kCh1, kMath}, true, false, 705, 708, 190, 228, "CH1", false, true, false, true, 11},
        {4, {kCh2, kMath}, false, true, 521, 708, 190, 228, "CH2", false, false, true, true, 22},
        {5, {kCh1, kCh2, kMath}, true, true, 705, 892, 374, 328, "CH1", true, true, true, true, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // Each mode gets a freshly loaded page, so the layout one mode leaves cannot make the next
        // one pass.
        loadWavePage();
        PrintViewDisplay(c.mode);
        // A second draw must replace the plots; if it added to them, each shape would appear twice
        // and the comparison would fail.
        PrintViewDisplay(c.mode); // drawn twice: still one set of plots
        EXPECT_EQ(plotShapes(), c.plots);
        for (const uitest::PlotInfo& p : uitest::plots(printHandle, WAVEPRINT_GRAPH))
            EXPECT_EQ(p.color, 0u);
        EXPECT_EQ(visible(WAVEPRINT_TABLE_CH1), c.table1);
        EXPECT_EQ(visible(WAVEPRINT_TABLE_CH2), c.table2);
        EXPECT_EQ(attr(WAVEPRINT_TABLE_CH2, ATTR_LEFT), c.table2Left);
        EXPECT_EQ(uitest::panelAttribute(printHandle, ATTR_WIDTH), c.width);
        EXPECT_EQ(uitest::panelAttribute(printHandle, ATTR_HEIGHT), 605);
        EXPECT_EQ(attr(WAVEPRINT_TABLE_FRAME, ATTR_WIDTH), c.frame);
        EXPECT_EQ(attr(WAVEPRINT_HEADING, ATTR_LEFT), c.heading);
        // Control 19 is block A's name (kBlockA[0]); it reads "CH2" in the modes that leave CH1
        // out.
        EXPECT_EQ(uitest::textValue(printHandle, 19), c.blockAName);
        // Block B shows only in modes 2 and 5, the two that draw both channels, while block A
        // shows in every mode.
        EXPECT_TRUE(blockVisible(kBlockB, c.blockB));
        EXPECT_TRUE(blockVisible(kBlockA, true));
        EXPECT_EQ(visible(WAVEPRINT_MARKER_CH1), c.marker1);
        EXPECT_EQ(visible(WAVEPRINT_MARKER_CH2), c.marker2);
        EXPECT_EQ(visible(WAVEPRINT_MARKER_MATH), c.markerMath);
        EXPECT_EQ(uitest::intValue(printHandle, WAVEPRINT_HPOS), c.hpos);
        // Every marker is placed, shown or not: CH1 at 33, CH2 at -37, math at 100.
        EXPECT_EQ(attr(WAVEPRINT_MARKER_CH1, ATTR_TOP), 179);
        EXPECT_EQ(attr(WAVEPRINT_MARKER_CH2, ATTR_TOP), 311);
        EXPECT_EQ(attr(WAVEPRINT_MARKER_MATH, ATTR_TOP), 51);
    }
}

// The frame around the measurement tables is a one-pixel line on its
// outermost pixels: in every mode each table shown stands a pixel or more
// inside each of its four lines, and the frame's right line a pixel or more
// inside the page, so that all four lines are drawn.
TEST_F(PrintTest, EveryModeDrawsTheTableFrameWhole) {
    // Inclusive edges: right and bottom are the last pixel the control covers, not one past it.
    struct Box {
        int left, top, right, bottom; // the outermost pixels
    };
    // For example left 100 and width 50 give a right edge of 149, the last covered column.
    const auto box = [this](int ctrl) {
        const int left = attr(ctrl, ATTR_LEFT);
        const int top = attr(ctrl, ATTR_TOP);
        return Box{left, top, left + attr(ctrl, ATTR_WIDTH) - 1, top + attr(ctrl, ATTR_HEIGHT) - 1};
    };
    for (int mode = PREVIEW_CH1; mode <= PREVIEW_ALL; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        loadWavePage();
        PrintViewDisplay(mode);
        const Box frame = box(WAVEPRINT_TABLE_FRAME);
        for (int table : {WAVEPRINT_TABLE_CH1, WAVEPRINT_TABLE_CH2}) {
            if (!visible(table))
                continue;
            SCOPED_TRACE("table " + std::to_string(table));
            const Box t = box(table);
            // A difference of 2 leaves a pixel between table and frame line; with frame.left 100
            // and t.left 102, column 101 is free for the line to show.
            EXPECT_GE(t.left - frame.left, 2) << "left line";
            EXPECT_GE(t.top - frame.top, 2) << "top line";
            EXPECT_GE(frame.right - t.right, 2) << "right line";
            EXPECT_GE(frame.bottom - t.bottom, 2) << "bottom line";
        }
        // A right edge of width - 2 or less keeps the last column, width - 1, beyond the frame's
        // right line.
        EXPECT_LE(frame.right, uitest::panelAttribute(printHandle, ATTR_WIDTH) - 2)
            << "the right line on the page's edge";
    }
}

// With fft_flag set, the math slot draws 1024 spectrum points from fftsts.start_addr, and
// fftsts.position -100 puts the math marker at 433.
TEST_F(PrintTest, TheSpectrumTakesTheMathSlot) {
    fft_flag = 1;
    fftsts.start_addr = -125;
    fftsts.position = -100;
    // The page is not reloaded between these modes; each draw still leaves the spectrum as the
    // last plot.
    for (int mode : {3, 4, 5}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        PrintViewDisplay(mode);
        // back() is the math slot, which comes last in every mode that draws it.
        EXPECT_EQ(plotShapes().back(), (PlotShape{1024, -125}));
        EXPECT_EQ(attr(WAVEPRINT_MARKER_MATH, ATTR_TOP), 433);
    }
}

// Counts beyond the plots' reach are clipped: 7000 CH1 points draw 6000, 5000 math points draw
// 3000, and a negative count draws an empty plot.
TEST_F(PrintTest, PlotLengthsStayInsideTheirArrays) {
    struct Case {
        int ch1Dots, mathDots;
        std::vector<std::size_t> lengths; // CH1, math
    };
    const Case cases[] = {{7000, 150, {6000, 150}}, {250, 5000, {250, 3000}}, {-1, -1, {0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("CH1 " + std::to_string(c.ch1Dots) + " math " + std::to_string(c.mathDots));
        ch1sts.total_dot = c.ch1Dots;
        mchsts.total_dot = c.mathDots;
        // This mode draws two plots, CH1 then math, which is why shapes[0] and shapes[1] are read
        // that way.
        PrintViewDisplay(PREVIEW_CH1_MATH);
        const std::vector<PlotShape> shapes = plotShapes();
        ASSERT_EQ(shapes.size(), 2u);
        EXPECT_EQ(shapes[0].n, c.lengths[0]);
        EXPECT_EQ(shapes[1].n, c.lengths[1]);
    }
}

// Gives both channels the same settings, so any block shows the same texts whichever channel fills
// it.
class SettingsTextTest : public PrintTest {
  protected:
    void SetUp() override {
        PrintTest::SetUp();
        for (_paraitem* sts : {&ch1sts, &ch2sts}) {
            sts->voltdiv = 8;
            sts->position = -37;
            sts->timediv = 2;
            sts->horizon_p = 10;
            sts->lenth = 5000;
            sts->dc_ac_s = 1;
            sts->convert_s = 0;
            sts->bandlimit_s = 1;
            sts->filtS = 1;
            sts->filtM = 2;
        }
        // With acquisition mode 1 on the main panel, the acquisition field reads "realtime".
        ASSERT_EQ(SetCtrlVal(panelHandle, MAIN_ACQ_MODE, 1), 0);
    }
};

// The fields as traced from SetUp: voltdiv 8 gives "1V/div", timediv 2 "200ns/div", dc_ac_s 1
// "AC", convert_s 0 "close", bandlimit_s 1 and filtS 1 "open", filtM 2 "band pass".
TEST_F(SettingsTextTest, ABlockShowsTheChannelsSettings) {
    PrintViewDisplay(PREVIEW_CH1);
    EXPECT_EQ(texts(kBlockA),
              (std::vector<std::string>{"CH1", "CH1", "1V/div", "-37", "200ns/div", "10",
                                        "realtime", "AC", "close", "open", "open", "band pass"}));
}

// Each case changes one setting and checks one field; a code outside a field's table prints as its
// number, such as coupling 7 as "7".
TEST_F(SettingsTextTest, VariantsOfTheSettings) {
    struct Case {
        const char* name;
        // A capture-free lambda, so it converts to this plain function pointer.
        void (*change)();
        std::size_t field; // index into the block
        const char* text;
    };
    const Case cases[] = {
        {"nothing acquired: acquisition", [] { ch1sts.lenth = 0; }, 6, "none"},
        {"nothing acquired: coupling", [] { ch1sts.lenth = 0; }, 7, "GND"},
        {"filter off", [] { ch1sts.filtS = 0; }, 10, "close"},
        {"filter off keeps the type",
         [] {
             // With the filter off, filtM 0 does not rewrite the type: it keeps the "band pass"
             // that the first draw left.
             ch1sts.filtS = 0;
             ch1sts.filtM = 0;
         },
         11, "band pass"},
        {"coupling outside the table", [] { ch1sts.dc_ac_s = 7; }, 7, "7"},
        {"filter mode outside the table", [] { ch1sts.filtM = 9; }, 11, "9"},
        {"invert outside the table", [] { ch1sts.convert_s = -1; }, 8, "-1"},
        {"filter outside the table", [] { ch1sts.filtS = 2; }, 10, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshRow();
        // This first draw sets every text from SetUp's values, so the second shows whether a field
        // was rewritten or left as it was.
        PrintViewDisplay(PREVIEW_CH1); // the earlier texts: "band pass" filter type
        c.change();
        PrintViewDisplay(PREVIEW_CH1);
        EXPECT_EQ(texts(kBlockA)[c.field], c.text);
    }
}

// Block B's time/div (37) shows CH1's timediv 2 as "200ns/div", not CH2's 5; alone, CH2 fills
// block A and its 5 reads "2us/div" there.
TEST_F(SettingsTextTest, TheSecondBlockTakesCh1sTimeBase) {
    ch1sts.timediv = 2;
    ch2sts.timediv = 5;
    PrintViewDisplay(PREVIEW_CH1_CH2);
    EXPECT_EQ(uitest::textValue(printHandle, 37), "200ns/div");
    EXPECT_EQ(uitest::textValue(printHandle, 21), "CH2");
    PrintViewDisplay(PREVIEW_CH2);
    EXPECT_EQ(uitest::textValue(printHandle, 36), "2us/div");
    EXPECT_EQ(uitest::textValue(printHandle, 19), "CH2");
}

// voltdiv 7 reads "500mV/div"; after a CH1-only draw hides block B, its texts stay as the
// two-channel draw left them.
TEST_F(SettingsTextTest, AHiddenSecondBlockKeepsItsTexts) {
    ch2sts.voltdiv = 7;
    PrintViewDisplay(PREVIEW_CH1_CH2);
    const std::vector<std::string> before = texts(kBlockB);
    EXPECT_EQ(before[0], "CH2");
    EXPECT_EQ(before[2], "500mV/div");
    PrintViewDisplay(PREVIEW_CH1);
    EXPECT_EQ(texts(kBlockB), before);
    EXPECT_TRUE(blockVisible(kBlockB, false));
}

// A 320 x 240, 24-bit, bottom-up BMP.
void writeBmp(const std::string& path) {
    // 320 pixels of 3 bytes make 960-byte rows, a multiple of four, so no row needs padding.
    const int w = 320;
    const int h = 240;
    // 54 header bytes plus 320 * 240 * 3 pixel bytes: 230454 in all, which put(2, ...) records as
    // the file size.
    std::string bmp(54 + w * h * 3, '\0');
    // Writes v little-endian over `bytes` bytes, so put(10, 54, 4) stores 0x36, 0, 0, 0.
    const auto put = [&bmp](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, static_cast<std::uint32_t>(bmp.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, w, 4);
    // A positive height marks the rows as stored bottom-up.
    put(22, h, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<std::uint32_t>(w * h * 3), 4);
    // The pixel bytes are not all alike, so the bitmap is not a blank image.
    for (std::size_t i = 54; i < bmp.size(); ++i)
        bmp[i] = static_cast<char>(i % 251);
    reportstest::writeFile(path, bmp);
}

// Points KELVRA_SCRATCH_DIR at the temporary folder, where the tests put SCREEN_BITMAP_FILE, and
// clears the variable in TearDown.
class ScreenPageTest : public ReportsTest {
  protected:
    void SetUp() override {
        ReportsTest::SetUp();
        ASSERT_FALSE(dir_.path().empty());
        setenv("KELVRA_SCRATCH_DIR", dir_.path().c_str(), 1);
        loadFacePage();
    }
    void TearDown() override {
        unsetenv("KELVRA_SCRATCH_DIR");
        ReportsTest::TearDown();
    }
    TempDir dir_;
};

// The bitmap exists but FaceFileExist_flag is not set: the flag, not the file, decides, and only
// the message appears.
TEST_F(ScreenPageTest, WithoutABitmapOnlyAMessageShows) {
    writeBmp(dir_.file(SCREEN_BITMAP_FILE));
    uitest::expectPopup(uitest::expectMessage(reportstest::kTitle, "No interface for preview!"));
    PrintFace();
    EXPECT_EQ(uitest::pictureFile(printHandle, FACEPRINT_IMAGE), "");
}

TEST_F(ScreenPageTest, TheLastScreenBitmapShows) {
    writeBmp(dir_.file(SCREEN_BITMAP_FILE));
    // With the flag set, the picture takes the file and its 320 x 240 size, and no popup is shown.
    FaceFileExist_flag = 1;
    PrintFace();
    EXPECT_EQ(uitest::pictureFile(printHandle, FACEPRINT_IMAGE), dir_.file(SCREEN_BITMAP_FILE));
    EXPECT_EQ(uitest::pictureWidth(printHandle, FACEPRINT_IMAGE), 320);
    EXPECT_EQ(uitest::pictureHeight(printHandle, FACEPRINT_IMAGE), 240);
    EXPECT_TRUE(uitest::popupTranscript().empty());
}

// Flag set but no file: the picture stays empty and no message is shown either.
TEST_F(ScreenPageTest, AMissingBitmapLeavesThePictureAlone) {
    FaceFileExist_flag = 1;
    PrintFace();
    EXPECT_EQ(uitest::pictureFile(printHandle, FACEPRINT_IMAGE), "");
    EXPECT_TRUE(uitest::popupTranscript().empty());
}

// In PREVIEW_CHOOSE the shown traces pick the mode; math without either channel draws nothing, and
// Preview_Mode stays PREVIEW_CHOOSE afterwards.
TEST_F(PrintTest, ThePreviewChoosesTheModeFromTheShownTraces) {
    struct Case {
        int g1, g2, m;
        std::vector<PlotShape> plots;
    };
    const Case cases[] = {
        {1, 0, 0, {kCh1}},
        {1, 1, 0, {kCh1, kCh2}},
        {1, 0, 1, {kCh1, kMath}},
        {1, 1, 1, {kCh1, kCh2, kMath}},
        {0, 1, 0, {kCh2}},
        {0, 1, 1, {kCh2, kMath}},
        {0, 0, 0, {}},
        {0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("G1 " + std::to_string(c.g1) + " G2 " + std::to_string(c.g2) + " M " +
                     std::to_string(c.m));
        loadWavePage();
        G1_disp = c.g1;
        G2_disp = c.g2;
        M_disp = c.m;
        Preview_Mode = PREVIEW_CHOOSE;
        PrintWave();
        EXPECT_EQ(plotShapes(), c.plots);
        EXPECT_EQ(Preview_Mode, PREVIEW_CHOOSE);
    }
}

// A mode already chosen wins over the traces on screen: CH1 is shown, yet CH2 and math are drawn.
TEST_F(PrintTest, AChosenModeOutlastsTheShownTraces) {
    G1_disp = 1;
    Preview_Mode = PREVIEW_CH2_MATH;
    PrintWave();
    EXPECT_EQ(plotShapes(), (std::vector<PlotShape>{kCh2, kMath}));
}

TEST_F(PrintTest, ThePreviewMenuChoosesTheMode) {
    // Menu item and the mode it picks: items 7, 8 and 11 to 14 give modes 0 to 5.
    const std::pair<int, int> items[] = {{7, 0}, {8, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}};
    const std::vector<std::vector<PlotShape>> shapes = {
        {kCh1}, {kCh2}, {kCh1, kCh2}, {kCh1, kMath}, {kCh2, kMath}, {kCh1, kCh2, kMath}};
    for (const auto& [item, mode] : items) {
        SCOPED_TRACE("item " + std::to_string(item));
        printermenu(0, item, nullptr, printHandle);
        EXPECT_EQ(plotShapes(), shapes[static_cast<std::size_t>(mode)]);
        EXPECT_EQ(Preview_Mode, mode);
    }
    // Items without a mode change nothing.
    ch1sts.total_dot = 10;
    const std::vector<PlotShape> before = plotShapes();
    const std::vector<std::string> blockA = texts(kBlockA);
    for (int item : {9, 10, 16}) {
        printermenu(0, item, nullptr, printHandle);
        EXPECT_EQ(plotShapes(), before);
        EXPECT_EQ(texts(kBlockA), blockA);
        // Still 5, the mode left by item 14, the last one in the loop above.
        EXPECT_EQ(Preview_Mode, 5);
    }
    printermenu(0, PRINTERMENU_CLOSE, nullptr, printHandle);
    EXPECT_FALSE(uitest::isLoaded(printHandle));
}

TEST_F(PrintTest, CloseButtonsCloseOnCommitOnly) {
    for (int page : {WavePrintPanel, FacePrintPanel}) {
        SCOPED_TRACE("panel " + std::to_string(page));
        printHandle = LoadPanel(panelHandle, PANEL_FILE, page);
        // Both close callbacks share one signature, so one variable can hold either.
        const auto close = page == WavePrintPanel ? ClosePrint : CloseFace;
        // Event code 2 leaves the panel loaded; only EVENT_COMMIT discards it, as the next two
        // checks show.
        EXPECT_EQ(close(printHandle, 0, 2, nullptr, 0, 0), 0);
        EXPECT_TRUE(uitest::isLoaded(printHandle));
        EXPECT_EQ(close(printHandle, 0, EVENT_COMMIT, nullptr, 0, 0), 0);
        EXPECT_FALSE(uitest::isLoaded(printHandle));
    }
}

} // namespace
