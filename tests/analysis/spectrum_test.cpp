// SPDX-License-Identifier: MIT
// The spectrum: samples from the raw record, windows, volts factor, the
// frequency label and the plot in the math slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/umath.h"
#include "fixture.h"

namespace {

using analysistest::AnalysisFixture;

constexpr double kTol = 1e-9;

class SpectrumTest : public AnalysisFixture {
  protected:
    void SetUp() override {
        AnalysisFixture::SetUp();
        fresh();
    }

    // Source CH1, both channels transferred, record at volts/div 8 with its
    // zero line at byte 128, 1024 samples, spectrum drawn from x = -125.
    static void fresh() {
        clear_state();
        fftsts.signal = 0;
        fftsts.winmode = 0;
        ch1sts.chnum = 2;
        ch1sts.voltdiv = 8;
        ch1sts.probe = 0;
        ch1sts.lenth = 1024;
        ch1sts.start_addr = -125;
        ch1sts.position = 5;
        ch2sts.position = -5;
        buff1[7] = 8;
        buff1[8] = 128;
        fill(buff1, 128);
    }

    static void fill(unsigned char* record, unsigned char value) {
        std::memset(record + 23, value, BUFF_BYTES - 23);
    }
    // The quarter-rate cosine: 192, 128, 64, 128 repeated.
    static void cosine(unsigned char* record) {
        const unsigned char period[] = {192, 128, 64, 128};
        for (std::size_t i = 0; i + 23 < BUFF_BYTES; ++i) {
            record[23 + i] = period[i % 4];
        }
    }

    static void expect_bins(const std::vector<std::pair<int, double>>& bins, double rest,
                            double tol = kTol) {
        for (int k = 0; k < 1024; ++k) {
            double want = rest;
            for (const auto& [bin, value] : bins) {
                if (bin == k) {
                    want = value;
                }
            }
            EXPECT_NEAR(Fresult[k], want, tol) << "bin " << k;
        }
    }

    static std::string label() { return uitest::textValue(panelHandle, MAIN_FFT_FDIV); }
};

TEST_F(SpectrumTest, QuarterRateCosineUnderEachWindow) {
    struct Row {
        int window;
        double side1, side2;
    };
    const Row rows[] = {
        {0, 0, 0}, {1, 90.509667992, 0}, {2, 77.100828289, 0}, {3, 107.749604752, 17.23993676}};
    for (const Row& r : rows) {
        SCOPED_TRACE("window " + std::to_string(r.window));
        fresh();
        cosine(buff1);
        fftsts.winmode = r.window;
        Fft_operation();
        const double peak = 181.019335984;
        expect_bins({{256, peak},
                     {768, peak},
                     {255, r.side1},
                     {257, r.side1},
                     {767, r.side1},
                     {769, r.side1},
                     {254, r.side2},
                     {258, r.side2},
                     {766, r.side2},
                     {770, r.side2}},
                    0.0);
        EXPECT_EQ(fftsts.voltdiv, 8);
        EXPECT_EQ(fftsts.start_addr, -125);
    }
}

TEST_F(SpectrumTest, PlotControlsAndMarkers) {
    cosine(buff1);
    fftsts.position = 3;
    SetCtrlAttribute(panelHandle, MAIN_PRODSCALE_KNOB, ATTR_VISIBLE, 1);
    SetCtrlAttribute(panelHandle, MAIN_QUOTSCALE_LIST, ATTR_VISIBLE, 1);
    Fft_operation();
    const auto plots = graph();
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].color, static_cast<unsigned>(COLOR_MATH));
    EXPECT_EQ(plots[0].firstX, -125);
    ASSERT_EQ(plots[0].y.size(), 1024u);
    EXPECT_EQ(plots[0].y[256], Fresult[256]);
    EXPECT_EQ(MPlotHandle, plots[0].handle);
    EXPECT_EQ(M_disp, 1);
    for (int c : {MAIN_VOLTDIV_KNOB, MAIN_VOLTDIV_LIST, MAIN_FFT_FDIV, MAIN_MARKER_MATH}) {
        EXPECT_EQ(visible(c), 1) << c;
    }
    for (int c :
         {MAIN_PRODSCALE_KNOB, MAIN_PRODSCALE_LIST, MAIN_QUOTSCALE_KNOB, MAIN_QUOTSCALE_LIST}) {
        EXPECT_EQ(visible(c), 0) << c;
    }
    ASSERT_EQ(seams().cursor.size(), 1u);
    EXPECT_EQ(seams().cursor[0], (std::array<int, 3>{5, -5, 3}));

    // Again with the slot shown: the same values, one plot.
    const std::vector<double> first(Fresult, Fresult + 1024);
    const std::string text = label();
    Fft_operation();
    EXPECT_EQ(std::vector<double>(Fresult, Fresult + 1024), first);
    EXPECT_EQ(label(), text);
    EXPECT_EQ(graph().size(), 1u);
}

TEST_F(SpectrumTest, VoltsFactorAndProbe) {
    // Volts/div changed on the PC after the acquisition: drawn at the new code.
    cosine(buff1);
    ch1sts.voltdiv = 7;
    fftsts.position = 10;
    SetCtrlVal(panelHandle, MAIN_VOLTDIV_LIST, 3);
    Fft_operation();
    EXPECT_NEAR(Fresult[256], 372.038671968, kTol);
    EXPECT_NEAR(Fresult[255], 10, kTol);
    EXPECT_EQ(fftsts.voltdiv, 7);
    EXPECT_EQ(main_int(MAIN_VOLTDIV_LIST), 3); // the caller sets the scale controls

    // The probe offset makes the record's code 8 again.
    fresh();
    cosine(buff1);
    buff1[7] = 5;
    ch1sts.probe = 1;
    Fft_operation();
    EXPECT_NEAR(Fresult[256], 181.019335984, kTol);

    // A header byte beyond the table is held to its last code.
    fresh();
    cosine(buff1);
    buff1[7] = 250;
    ch1sts.voltdiv = 19;
    Fft_operation();
    EXPECT_NEAR(Fresult[256], 181.019335984, kTol);

    // At the lowest code the samples still start at the record's first
    // sample byte, whatever start offset the acquisition kept.
    fresh();
    cosine(buff1);
    std::memset(buff1 + 23 + 1024, 128, BUFF_BYTES - 23 - 1024);
    buff1[7] = 0;
    ch1sts.voltdiv = 0;
    ch1sts.random_addr = 1024;
    Fft_operation();
    EXPECT_NEAR(Fresult[256], 181.019335984, kTol);
}

TEST_F(SpectrumTest, ConstantRecordAndShortRecords) {
    struct Row {
        const char* name;
        unsigned lenth;
        int window;
        std::vector<std::pair<int, double>> bins;
    };
    const Row rows[] = {
        {"full, no window", 1024, 0, {{0, 22.627416998}}},
        {"full, Hanning", 1024, 1, {{0, 22.627416998}, {1, 11.313708499}, {1023, 11.313708499}}},
        {"half, Hanning",
         512,
         1,
         {{0, 11.291611412}, {1, 9.144758542}, {2, 4.801692669}, {3, 2.400877407}}},
        {"half, no window", 512, 0, {{0, 11.313708499}, {1, 7.202541828}, {2, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fresh();
        fill(buff1, 160);
        buff1[8] = 100; // offset 28: every sample is 4
        ch1sts.lenth = r.lenth;
        fftsts.winmode = r.window;
        Fft_operation();
        for (const auto& [bin, value] : r.bins) {
            EXPECT_NEAR(Fresult[bin], value, kTol) << "bin " << bin;
        }
        if (r.lenth == 1024) {
            EXPECT_NEAR(Fresult[2], 0, kTol);
        }
    }
}

TEST_F(SpectrumTest, PeriodicWindowReachesTheLastSample) {
    buff1[23 + 1023] = 255;
    fftsts.winmode = 1;
    Fft_operation();
    expect_bins({}, 1.3207092473e-5, 1e-15);
}

TEST_F(SpectrumTest, NothingToTransform) {
    // No samples: a flat line at the position, and the label still set.
    ch1sts.lenth = 0;
    fftsts.position = -40;
    ch1sts.timediv = 4;
    fftsts.sample_num = 10;
    Fft_operation();
    expect_bins({}, -40);
    EXPECT_EQ(label(), "6.25MHz/div");

    // No source: the previous start and scale stay.
    fresh();
    cosine(buff1);
    fftsts.signal = 2;
    fftsts.start_addr = 17;
    fftsts.voltdiv = 4;
    fftsts.position = 6;
    Fft_operation();
    expect_bins({}, 6);
    EXPECT_EQ(graph().at(0).firstX, 17);
    EXPECT_EQ(fftsts.voltdiv, 4);
}

TEST_F(SpectrumTest, AbsentSource) {
    // CH1 when only CH2 was transferred: no offset, code 0, drawn from -125.
    cosine(buff1);
    buff1[8] = 100;
    ch1sts.chnum = 1;
    ch1sts.start_addr = -30;
    Fft_operation();
    EXPECT_NEAR(Fresult[256], 0.362038672, kTol);
    EXPECT_EQ(fftsts.start_addr, -125);

    // CH2 when only CH1 was transferred (presence always from CH1's record).
    fresh();
    fftsts.signal = 1;
    cosine(buff2);
    buff2[7] = 8;
    buff2[8] = 128;
    ch2sts.voltdiv = 8;
    ch2sts.lenth = 1024;
    ch2sts.start_addr = -30;
    ch1sts.chnum = 0;
    Fft_operation();
    EXPECT_EQ(fftsts.start_addr, -125);
    EXPECT_NEAR(Fresult[256], 0.362038672, kTol);

    // Present CH2: its own start and code.
    ch1sts.chnum = 2;
    Fft_operation();
    EXPECT_EQ(fftsts.start_addr, -30);
    EXPECT_NEAR(Fresult[256], 181.019335984, kTol);
}

TEST_F(SpectrumTest, FrequencyLabels) {
    struct Row {
        int timediv, samples;
        const char* text;
    };
    const Row rows[] = {{4, 10, "6.25MHz/div"}, {0, 20, "250.00MHz/div"}, {13, 10, "6.25KHz/div"},
                        {19, 5, "31.25Hz/div"}, {5, 10, "3.13MHz/div"},   {15, 8, "1.00KHz/div"},
                        {6, 8, "1.00MHz/div"},  {-3, 8, "1.00GHz/div"},   {0, 0, "0.00Hz/div"},
                        {26, 5, "0.16Hz/div"},  {27, 5, "0.06Hz/div"}};
    for (const Row& r : rows) {
        fresh();
        ch1sts.timediv = r.timediv;
        fftsts.sample_num = r.samples;
        Fft_operation();
        EXPECT_EQ(label(), r.text) << r.timediv << ", " << r.samples;
    }
    // CH2's spectrum uses CH1's time base too.
    fresh();
    fftsts.signal = 1;
    ch2sts.timediv = 9;
    ch1sts.timediv = 13;
    fftsts.sample_num = 10;
    Fft_operation();
    EXPECT_EQ(label(), "6.25KHz/div");
}

TEST_F(SpectrumTest, LabelRoundingAtTheUnitThresholds) {
    struct Row {
        double F;
        const char* text;
    };
    const Row rows[] = {{999.999, "1000.0Hz/div"}, {999.994, "999.99Hz/div"},
                        {1000, "1.00KHz/div"},     {1e6, "1.00MHz/div"},
                        {0.0625, "0.06Hz/div"},    {244140.625, "244.14KHz/div"}};
    for (const Row& r : rows) {
        char text[20];
        std::memset(text, 'x', sizeof(text));
        fft_fdiv_label(r.F, text, sizeof(text));
        EXPECT_STREQ(text, r.text) << r.F;
    }
}

} // namespace
