// SPDX-License-Identifier: MIT
// The waveform page printed to a PDF file through the Qt view (offscreen):
// one A4 landscape page, the traces inside the graph's area, no buttons.
#include "reports/print.h"

#include "reports_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using reportstest::ReportsTest;
using reportstest::TempDir;

// Output of a shell command.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

bool haveTools() {
    return run("command -v pdfinfo >/dev/null && command -v pdftoppm >/dev/null && echo yes") ==
           "yes\n";
}

// A binary PPM (P6) read into RGB triples.
struct Raster {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    int grey(int x, int y) const {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) *
                               3;
        return (rgb[at] + rgb[at + 1] + rgb[at + 2]) / 3;
    }
};

Raster rasterise(const std::string& pdf, const std::string& prefix) {
    run("pdftoppm -r 50 -singlefile '" + pdf + "' '" + prefix + "'");
    const std::string bytes = reportstest::readFile(prefix + ".ppm");
    Raster r;
    int maxValue = 0;
    int consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &r.width, &r.height, &maxValue, &consumed) !=
            3 ||
        maxValue != 255)
        return {};
    const std::size_t start = static_cast<std::size_t>(consumed) + 1;
    r.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    if (r.rgb.size() < static_cast<std::size_t>(r.width * r.height * 3))
        return {};
    return r;
}

class PrintPdfTest : public ReportsTest {
  protected:
    void SetUp() override {
        if (!haveTools())
            GTEST_SKIP() << "pdfinfo and pdftoppm (poppler-utils) are needed";
        ReportsTest::SetUp();
        uitest::setHeadless(false);
        static char name[] = "reports_pdf_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_EQ(InitCVIRTEEx(nullptr, argv, nullptr), 1) << "offscreen platform expected";
        uitest::setScriptedPopups(false); // the view prints, with no dialog for a file
        ASSERT_FALSE(dir_.path().empty());
        // Two channels across the whole graph, a third of full scale apart.
        ch1sts.total_dot = ch2sts.total_dot = 250;
        for (int i = 0; i < 250; ++i) {
            wave1[i] = 60 * std::sin(i / 20.0) + 30;
            wave2[i] = 60 * std::cos(i / 15.0) - 30;
        }
    }
    void TearDown() override {
        unsetenv("KELVRA_PRINT_PDF");
        ReportsTest::TearDown();
    }
    // Loads the page hidden, as the print item does, and draws both channels.
    int drawnPage(bool withTraces) {
        loadWavePage();
        PrintViewDisplay(PREVIEW_CH1_CH2);
        if (!withTraces)
            DeleteGraphPlot(printHandle, WAVEPRINT_GRAPH, VAL_ALL_PLOTS, VAL_IMMEDIATE_DRAW);
        return printHandle;
    }
    void checkPage(const std::string& traces, const std::string& blank);

    TempDir dir_;
};

// A4 landscape at 50 dpi with 10 mm margins; the 892 x 605 panel is scaled
// to the margins' width and starts at their top left corner.
struct PageGeometry {
    double dotsPerMm = 50 / 25.4;
    double margin = 10 * dotsPerMm;
    double scale = std::min(277 * dotsPerMm / 892, 190 * dotsPerMm / 605);
    double x(double panelX) const {
        return margin + (277 * dotsPerMm - 892 * scale) / 2 + panelX * scale;
    }
    double y(double panelY) const { return margin + panelY * scale; }
};

void PrintPdfTest::checkPage(const std::string& traces, const std::string& blank) {
    const std::string info = run("pdfinfo '" + traces + "'");
    int pages = 0;
    const std::size_t pagesAt = info.find("Pages:");
    ASSERT_NE(pagesAt, std::string::npos) << info;
    ASSERT_EQ(std::sscanf(info.c_str() + pagesAt, "Pages: %d", &pages), 1);
    EXPECT_EQ(pages, 1);
    double w = 0, h = 0;
    const std::size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h), 2);
    EXPECT_NEAR(w, 841.89, 1); // A4 across
    EXPECT_NEAR(h, 595.28, 1);

    const Raster a = rasterise(traces, dir_.file("traces"));
    const Raster b = rasterise(blank, dir_.file("blank"));
    ASSERT_GT(a.width, 0);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);

    const PageGeometry g;
    // The graph control at (40, 50), 460 x 400, with a pixel to spare.
    const double left = g.x(40) - 1, right = g.x(500) + 1;
    const double top = g.y(50) - 1, bottom = g.y(450) + 1;
    int inside = 0, outside = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.grey(x, y) >= 128 || a.grey(x, y) == b.grey(x, y))
                continue;
            if (x >= left && x <= right && y >= top && y <= bottom)
                ++inside;
            else
                ++outside;
        }
    }
    EXPECT_GT(inside, 200) << "the traces print dark, not as hairlines";
    EXPECT_EQ(outside, 0);

    // The Close button (610, 578, 80 x 26) is left off the page.
    for (int y = static_cast<int>(g.y(578)); y < static_cast<int>(g.y(604)); ++y) {
        for (int x = static_cast<int>(g.x(610)); x < static_cast<int>(g.x(690)); ++x)
            ASSERT_GE(a.grey(x, y), 250) << "at " << x << ", " << y;
    }
}

TEST_F(PrintPdfTest, APanelPrintsToTheFileItNames) {
    const std::string traces = dir_.file("p.pdf");
    const std::string blank = dir_.file("q.pdf");
    ASSERT_EQ(PrintPanel(drawnPage(true), traces.c_str(), 0, 0, 1), 0);
    ASSERT_EQ(PrintPanel(drawnPage(false), blank.c_str(), 0, 0, 1), 0);
    checkPage(traces, blank);
}

// A framed field (the H position at 40, 22, 64 x 22) prints with its four
// edges: a sunken frame's light edges would vanish on white paper.
TEST_F(PrintPdfTest, AFramedFieldPrintsWithAllFourEdges) {
    const std::string page = dir_.file("p.pdf");
    ASSERT_EQ(PrintPanel(drawnPage(false), page.c_str(), 0, 0, 1), 0);
    const Raster r = rasterise(page, dir_.file("page"));
    ASSERT_GT(r.width, 0);
    const PageGeometry g;
    // Along the middle half of an edge, a dark pixel within two pixels of
    // where the edge falls, at nearly every step.
    const auto drawn = [&](bool across, double at, double from, double to) {
        int dark = 0, steps = 0;
        for (int s = static_cast<int>(from + (to - from) / 4); s <= static_cast<int>(to - (to - from) / 4);
             ++s, ++steps) {
            int darkest = 255;
            for (int d = -2; d <= 2; ++d) {
                const int line = static_cast<int>(std::lround(at)) + d;
                darkest = std::min(darkest, across ? r.grey(s, line) : r.grey(line, s));
            }
            dark += darkest < 200 ? 1 : 0;
        }
        return steps > 0 && dark * 10 >= steps * 9;
    };
    const double left = g.x(40), right = g.x(104), top = g.y(22), bottom = g.y(44);
    EXPECT_TRUE(drawn(true, top, left, right)) << "top edge";
    EXPECT_TRUE(drawn(true, bottom - 1, left, right)) << "bottom edge";
    EXPECT_TRUE(drawn(false, left, top, bottom)) << "left edge";
    EXPECT_TRUE(drawn(false, right - 1, top, bottom)) << "right edge";
}

TEST_F(PrintPdfTest, WithoutAFileTheSettingNamesIt) {
    const std::string traces = dir_.file("p.pdf");
    const std::string blank = dir_.file("q.pdf");
    setenv("KELVRA_PRINT_PDF", traces.c_str(), 1);
    ASSERT_EQ(PrintPanel(drawnPage(true), "", 0, 0, 1), 0);
    setenv("KELVRA_PRINT_PDF", blank.c_str(), 1);
    ASSERT_EQ(PrintPanel(drawnPage(false), "", 0, 0, 1), 0);
    checkPage(traces, blank);
}

TEST_F(PrintPdfTest, AnUnwritableFileIsReported) {
    testsupport::log_check().expectError("cannot be written");
    const std::string path = dir_.file("missing/p.pdf");
    EXPECT_EQ(PrintPanel(drawnPage(true), path.c_str(), 0, 0, 1), UIE_FILE);
}

} // namespace
