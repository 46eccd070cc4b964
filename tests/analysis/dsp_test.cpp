// SPDX-License-Identifier: MIT
// The numeric layer against a naive DFT and against values computed
// independently in high-precision arithmetic.
#include "analysis/dsp.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Absolute tolerance for single coefficients and window values, all of which have magnitude at
// most 1.
constexpr double kCoefTol = 1e-12;

// Naive DFT in long double, the angle reduced through k*i mod n.
void naive_dft(const std::vector<double>& x, std::vector<long double>& re,
               std::vector<long double>& im) {
    const auto n = x.size();
    re.assign(n, 0.0L);
    im.assign(n, 0.0L);
    const long double pi = std::numbers::pi_v<long double>;
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            // Reducing k*i modulo n keeps the angle in [0, 2π), so cos and sin get small arguments
            // and the reference error stays far below 1e-10. The largest product, 1023*1023, fits
            // in size_t.
            const long double angle = 2.0L * pi * static_cast<long double>((k * i) % n) / n;
            re[k] += x[i] * std::cos(angle);
            // Subtracting the sine gives the e^(-i·angle) sign convention, which
            // ImpulsesGiveTheExpectedPhase also pins down.
            im[k] -= x[i] * std::sin(angle);
        }
    }
}

TEST(DspFft, MatchesNaiveDftOnRandomData) {
    for (unsigned seed : {1u, 7u, 2024u}) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> dist(-2.0, 2.0);
        std::vector<double> x(1024);
        for (auto& v : x) {
            v = dist(gen);
        }
        // The FFT transforms re and im in place, starting from the real signal with an imaginary
        // part of zero. Three seeds give three independent inputs drawn from [-2, 2).
        std::vector<double> re = x;
        std::vector<double> im(1024, 0.0);
        ASSERT_EQ(dsp::FFT(re.data(), im.data(), 1024), 0);
        std::vector<long double> er;
        std::vector<long double> ei;
        naive_dft(x, er, ei);
        for (int k = 0; k < 1024; ++k) {
            // The reference is computed in long double and rounded to double before comparison.
            EXPECT_NEAR(re[k], static_cast<double>(er[k]), 1e-10)
                << "seed " << seed << " bin " << k;
            EXPECT_NEAR(im[k], static_cast<double>(ei[k]), 1e-10)
                << "seed " << seed << " bin " << k;
        }
    }
}

TEST(DspFft, ImpulsesGiveTheExpectedPhase) {
    std::vector<double> re(1024, 0.0);
    std::vector<double> im(1024, 0.0);
    // A unit impulse at index 1 gives bin k = e^(-2πik/1024). Bin 1 is therefore cos(2π/1024) =
    // 0.99998117528 with imaginary part -sin(2π/1024) = -0.00613588465.
    re[1] = 1.0;
    ASSERT_EQ(dsp::FFT(re.data(), im.data(), 1024), 0);
    EXPECT_NEAR(re[1], 0.99998117528260114, 1e-15);
    EXPECT_NEAR(im[1], -0.0061358846491544754, 1e-15);

    std::fill(re.begin(), re.end(), 0.0);
    std::fill(im.begin(), im.end(), 0.0);
    // An impulse at index 0 has a flat spectrum: exactly 1 in every bin, with zero imaginary part.
    re[0] = 1.0;
    ASSERT_EQ(dsp::FFT(re.data(), im.data(), 1024), 0);
    for (int k = 0; k < 1024; ++k) {
        EXPECT_DOUBLE_EQ(re[k], 1.0) << k;
        EXPECT_DOUBLE_EQ(im[k], 0.0) << k;
    }
}

TEST(DspFft, QuarterRateCosineLandsInTwoBins) {
    std::vector<double> re(1024);
    std::vector<double> im(1024, 0.0);
    for (int i = 0; i < 1024; ++i) {
        // cos(πi/2) repeats every 4 samples, a quarter of the rate. It lands in bins 1024/4 = 256
        // and 768, each with amplitude 1024/2 = 512, and zero elsewhere.
        re[i] = std::cos(std::numbers::pi * i / 2.0);
    }
    ASSERT_EQ(dsp::FFT(re.data(), im.data(), 1024), 0);
    for (int k = 0; k < 1024; ++k) {
        const double want = (k == 256 || k == 768) ? 512.0 : 0.0;
        EXPECT_NEAR(re[k], want, 1e-10) << k;
        EXPECT_NEAR(im[k], 0.0, 1e-10) << k;
    }
}

TEST(DspFft, RefusesLengthsThatAreNotPowersOfTwo) {
    // Each of these lengths must give a negative return and leave both buffers as they were. The
    // fill values 3 and 4 make any write visible.
    for (int n : {1000, 0, -8, 3}) {
        std::vector<double> re(1024, 3.0);
        std::vector<double> im(1024, 4.0);
        EXPECT_LT(dsp::FFT(re.data(), im.data(), n), 0) << n;
        EXPECT_EQ(re, std::vector<double>(1024, 3.0)) << n;
        EXPECT_EQ(im, std::vector<double>(1024, 4.0)) << n;
    }
}

// One window function under test, with its expected values at indices 0, 1, 256 and 512 and its
// sum over 1024 ones.
struct WindowCase {
    const char* name;
    int (*fn)(double*, int);
    double w0, w1, w256, w512, sum;
};

TEST(DspWindow, PeriodicWindowsOnOnes) {
    // Each sum is 1024 times the window's constant term: 1024·0.5 = 512, 1024·0.54 = 552.96 and
    // 1024·0.42 = 430.08. The Hann value at index 1 is sin²(π/1024) ≈ 9.41e-6.
    const WindowCase cases[] = {
        {"Hanning", dsp::HanWin, 0.0, 9.4123586994286715e-6, 0.5, 1.0, 512.0},
        {"Hamming", dsp::HamWin, 0.08, 0.080008659370003474, 0.54, 1.0, 552.96},
        {"Blackman", dsp::BkmanWin, 0.0, 3.3885058309919452e-6, 0.34, 1.0, 430.08},
    };
    for (const auto& c : cases) {
        // Windowing a buffer of ones leaves the window itself in w.
        std::vector<double> w(1024, 1.0);
        ASSERT_EQ(c.fn(w.data(), 1024), 0) << c.name;
        EXPECT_NEAR(w[0], c.w0, 1e-15) << c.name;
        EXPECT_NEAR(w[1], c.w1, kCoefTol) << c.name;
        EXPECT_NEAR(w[256], c.w256, kCoefTol) << c.name;
        EXPECT_NEAR(w[512], c.w512, kCoefTol) << c.name;
        // Periodic: w[n-1] equals w[1], not w[0].
        EXPECT_NEAR(w[1023], c.w1, kCoefTol) << c.name;
        double sum = 0.0;
        for (double v : w) {
            sum += v;
        }
        EXPECT_NEAR(sum, c.sum, 1e-9) << c.name;
    }
}

TEST(DspWindow, ScalesTheValuesInPlaceAndRefusesAnEmptyLength) {
    // On length 4 the periodic Hann window is 0, 0.5, 1, 0.5, so the twos become 0, 1 and 2 in
    // place.
    std::vector<double> x(4, 2.0);
    ASSERT_EQ(dsp::HanWin(x.data(), 4), 0);
    EXPECT_NEAR(x[0], 0.0, 1e-15);
    EXPECT_NEAR(x[1], 1.0, 1e-15);
    EXPECT_NEAR(x[2], 2.0, 1e-15);
    std::vector<double> y(4, 2.0);
    // A zero length is refused and the buffer is left untouched.
    EXPECT_LT(dsp::HamWin(y.data(), 0), 0);
    EXPECT_EQ(y, std::vector<double>(4, 2.0));
}

using Coefs = std::array<double, 51>;

TEST(DspFir, LowPassAtAQuarterOfTheRate) {
    Coefs c{};
    // A cut-off of 6250 at rate 25000 puts the centre tap at 2·6250/25000 = 0.5. Tap 23, two from
    // the centre, is zero where sin(2π·0.25·2) vanishes, and the taps mirror about index 25.
    ASSERT_EQ(dsp::Wind_LPF(25000, 6250, 51, c.data(), 4), 0);
    EXPECT_NEAR(c[25], 0.5, kCoefTol);
    EXPECT_NEAR(c[24], 0.3171553006613, kCoefTol);
    EXPECT_NEAR(c[26], 0.3171553006613, kCoefTol);
    EXPECT_NEAR(c[23], 0.0, 1e-15);
    EXPECT_NEAR(c[22], -0.1026758601143, kCoefTol);
    EXPECT_NEAR(c[0], 0.001018591635788, kCoefTol);
}

TEST(DspFir, FourDesignsAtTwoAndAHalfKilohertz) {
    struct Row {
        const char* name;
        std::array<double, 4> c25_24_23_21;
    };
    Coefs lp{}, hp{}, bp{}, bs{};
    // Low and high pass are designed at 2500, band pass and band stop between 2500 and 5000, all
    // with 51 taps and 4 as the last argument.
    ASSERT_EQ(dsp::Wind_LPF(25000, 2500, 51, lp.data(), 4), 0);
    ASSERT_EQ(dsp::Wind_HPF(25000, 2500, 51, hp.data(), 4), 0);
    ASSERT_EQ(dsp::Wind_BPF(25000, 2500, 5000, 51, bp.data(), 4), 0);
    ASSERT_EQ(dsp::Wind_BSF(25000, 2500, 5000, 51, bs.data(), 4), 0);
    // The low-pass centre is 2·2500/25000 = 0.2 and the band-pass centre is 2·(5000 − 2500)/25000
    // = 0.2. High pass and band stop have centre 1 − 0.2 = 0.8, with every other tap negated.
    const std::pair<const Coefs*, Row> rows[] = {
        {&lp, {"LP", {0.2, 0.1864192084151, 0.1491778522165, 0.04411304735764}}},
        {&hp, {"HP", {0.8, -0.1864192084151, -0.1491778522165, -0.04411304735764}}},
        {&bp, {"BP", {0.2, 0.1152134069564, -0.056980869178, -0.1154894573296}}},
        {&bs, {"BS", {0.8, -0.1152134069564, 0.056980869178, 0.1154894573296}}},
    };
    for (const auto& [coef, row] : rows) {
        const Coefs& c = *coef;
        EXPECT_NEAR(c[25], row.c25_24_23_21[0], kCoefTol) << row.name;
        EXPECT_NEAR(c[24], row.c25_24_23_21[1], kCoefTol) << row.name;
        EXPECT_NEAR(c[23], row.c25_24_23_21[2], kCoefTol) << row.name;
        EXPECT_NEAR(c[21], row.c25_24_23_21[3], kCoefTol) << row.name;
        // Taps 20, 10 and 0 lie 5, 15 and 25 from the centre, where the sines of all four designs
        // vanish, for example sin(2π·0.1·5) = 0 for the low pass.
        for (int k : {20, 10, 0}) {
            EXPECT_NEAR(c[k], 0.0, 1e-15) << row.name << " tap " << k;
        }
        // The taps are symmetric about index 25, so every design has linear phase.
        for (int k = 0; k < 51; ++k) {
            EXPECT_NEAR(c[k], c[50 - k], 1e-15) << row.name << " tap " << k;
        }
    }
}

TEST(DspFir, GainIsNotNormalised) {
    Coefs c{};
    ASSERT_EQ(dsp::Wind_LPF(25000, 2500, 51, c.data(), 4), 0);
    double sum = 0.0;
    for (double v : c) {
        sum += v;
    }
    // The taps sum to 1.00236932764 rather than 1, so a constant input comes out slightly
    // amplified.
    EXPECT_NEAR(sum, 1.00236932764, 1e-10);
}

TEST(DspFir, RefusedDesignsWriteNothing) {
    constexpr double kSentinel = 123.25;
    struct Case {
        const char* name;
        int (*call)(double*);
    };
    // The refused cases are: a cut-off of zero, below zero or above fs/2; band edges that are
    // equal or swapped; a last argument of 3; an even length; a length of 1; and a rate of 0.
    const Case cases[] = {
        {"LP fc 0", [](double* c) { return dsp::Wind_LPF(25000, 0, 51, c, 4); }},
        {"LP fc -1", [](double* c) { return dsp::Wind_LPF(25000, -1, 51, c, 4); }},
        {"LP above fs/2", [](double* c) { return dsp::Wind_LPF(25000, 12500.000001, 51, c, 4); }},
        {"HP above fs/2", [](double* c) { return dsp::Wind_HPF(25000, 12600, 51, c, 4); }},
        {"BP equal edges", [](double* c) { return dsp::Wind_BPF(25000, 5000, 5000, 51, c, 4); }},
        {"BP edges swapped", [](double* c) { return dsp::Wind_BPF(25000, 6000, 5000, 51, c, 4); }},
        {"BS lower 0", [](double* c) { return dsp::Wind_BSF(25000, 0, 5000, 51, c, 4); }},
        {"BS upper above fs/2",
         [](double* c) { return dsp::Wind_BSF(25000, 100, 12600, 51, c, 4); }},
        {"type 3", [](double* c) { return dsp::Wind_LPF(25000, 2500, 51, c, 3); }},
        {"even length", [](double* c) { return dsp::Wind_LPF(25000, 2500, 50, c, 4); }},
        {"length 1", [](double* c) { return dsp::Wind_LPF(25000, 2500, 1, c, 4); }},
        {"rate 0", [](double* c) { return dsp::Wind_LPF(0, 2500, 51, c, 4); }},
    };
    for (const auto& c : cases) {
        // The buffer is one element longer than 51 taps so that a write past the end also shows.
        // Every refused call must leave all 52 sentinels in place.
        std::vector<double> coef(52, kSentinel);
        EXPECT_LT(c.call(coef.data()), 0) << c.name;
        EXPECT_EQ(coef, std::vector<double>(52, kSentinel)) << c.name;
    }
    Coefs ok{};
    // A cut-off of exactly fs/2 is accepted, with centre tap 2·12500/25000 = 1.
    EXPECT_EQ(dsp::Wind_LPF(25000, 12500, 51, ok.data(), 4), 0);
    EXPECT_NEAR(ok[25], 1.0, kCoefTol);
}

TEST(DspConvolve, FullLengthAndNothingPastIt) {
    const double x[] = {1, 2, 3};
    const double y[] = {0, 1, 0.5};
    // out[5] holds -7 as a sentinel just past the 3 + 3 − 1 = 5 outputs.
    double out[6] = {0, 0, 0, 0, 0, -7};
    ASSERT_EQ(dsp::Convolve(x, 3, y, 3, out), 0);
    // Full convolution gives out[2] = 1·0.5 + 2·1 + 3·0 = 2.5, out[3] = 2·0.5 + 3·1 = 4 and out[4]
    // = 3·0.5 = 1.5.
    const double want[] = {0, 1, 2.5, 4, 1.5};
    for (int j = 0; j < 5; ++j) {
        EXPECT_DOUBLE_EQ(out[j], want[j]) << j;
    }
    EXPECT_EQ(out[5], -7);
}

TEST(DspConvolve, UnequalLengthsAndRefusals) {
    const double x[] = {2};
    const double y[] = {1, -1, 3, 4};
    double out[4] = {};
    // Lengths 1 and 4 give 1 + 4 − 1 = 4 outputs, each being y scaled by 2, so out[3] = 2·4 = 8.
    ASSERT_EQ(dsp::Convolve(x, 1, y, 4, out), 0);
    EXPECT_DOUBLE_EQ(out[0], 2);
    EXPECT_DOUBLE_EQ(out[3], 8);

    double buf[8] = {1, 2, 3, 4, 9, 9, 9, 9};
    EXPECT_LT(dsp::Convolve(buf, 4, y, 4, buf + 2), 0); // output overlaps an input
    // A zero input length is refused.
    EXPECT_LT(dsp::Convolve(x, 0, y, 4, out), 0);
    // buf[4] still holding 9 shows the overlapping call wrote nothing there.
    EXPECT_EQ(buf[4], 9);
}

} // namespace
