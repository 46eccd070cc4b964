// SPDX-License-Identifier: MIT
// The period, edge-time and edge-delay helpers on sample arrays of exactly
// their count (so that AddressSanitizer sees any read past it).
#include "reports/para.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using Samples = std::vector<double>;

// Runs of equal samples: {{value, count}, ...}.
Samples runs(std::initializer_list<std::pair<double, int>> parts) {
    // e.g. {{0, 2}, {10, 3}} gives {0, 0, 10, 10, 10}.
    Samples s;
    for (const auto& [value, count] : parts) {
        s.insert(s.end(), static_cast<std::size_t>(count), value);
    }
    return s;
}

int n(const Samples& s) {
    return static_cast<int>(s.size());
}

TEST(Freq, PeriodByTransitions) {
    struct Case {
        const char* why;
        Samples s;
        double period;
    };
    // The two arrays differ only in the first sample, 6.2 against 6.4, which moves the period from
    // 6 to 10.
    Samples low62 = runs({{6.2, 1}, {0, 4}, {10, 5}, {0, 5}, {10, 5}});
    Samples high64 = runs({{6.4, 1}, {0, 4}, {10, 5}, {0, 5}, {10, 5}});
    // 100000000 is what freq returns when fewer than three transitions are found, as for the
    // constant and the two-transition arrays.
    const Case cases[] = {
        {"square wave", runs({{0, 5}, {10, 5}, {0, 5}, {10, 5}}), 11},
        {"first sample between the thresholds", low62, 6},
        {"first sample above the start threshold", high64, 10},
        {"constant", runs({{3, 10}}), 100000000},
        {"two transitions", runs({{0, 5}, {10, 5}, {0, 5}}), 100000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(freq(c.s.data(), n(c.s)), c.period) << c.why;
    }
    // A null array with count 0 gives the same no-period value.
    EXPECT_EQ(freq(nullptr, 0), 100000000);
    // Only the first 15 samples count: the third transition lies past them.
    const Samples longer = runs({{0, 5}, {10, 5}, {0, 5}, {10, 5}});
    EXPECT_EQ(freq(longer.data(), 15), 100000000);
}

// 255 is the result when no complete edge is found; equal levels measure a pulse width, e.g. the
// positive pulse stays at 10 for three samples and gives 3.
TEST(EdgeTimes, RiseFallAndPulseWidths) {
    struct Case {
        const char* why;
        bool rising;
        double level1, level2;
        Samples s;
        int result;
    };
    // The empty case passes the data pointer of an empty vector with count 0.
    const Case cases[] = {
        {"rise from 1 to 9", true, 1, 9, {0, 0, 5, 10, 10}, 1},
        {"positive pulse", true, 5, 5, {0, 10, 10, 10, 0}, 3},
        {"never below level 1", true, 1, 9, {5, 6, 7}, 255},
        {"leading samples of integer part 255", true, 256, 280, {255, 255.5, 300, 0, 300, 300}, 1},
        {"negative pulse", false, 5, 5, {10, 0, 0, 0, 10}, 3},
        {"fall from 9 to 1", false, 9, 1, {10, 10, 5, 0, 0}, 1},
        {"no end", true, 1, 9, {0, 5, 5}, 255},
        {"empty", true, 1, 9, {}, 255},
    };
    for (const Case& c : cases) {
        const int got = c.rising ? EdgeTime_R1(c.level1, c.level2, c.s.data(), n(c.s))
                                 : EdgeTime_F1(c.level1, c.level2, c.s.data(), n(c.s));
        EXPECT_EQ(got, c.result) << c.why;
    }
    // A count shorter than the array: the end at index 3 is not seen.
    const Samples s = {0, 0, 5, 10};
    EXPECT_EQ(EdgeTime_R1(1, 9, s.data(), 3), 255);
}

TEST(Delays, RisingAndFallingCrossings) {
    struct Case {
        const char* why;
        bool rising;
        double level1, level2;
        Samples t1, t2;
        int result;
    };
    // late rises through 5 at index 7, early at index 4, so trace 1 later gives 7 - 4 = 3 and
    // swapping the traces gives -3.
    const Samples late = runs({{10, 3}, {0, 4}, {10, 5}});
    const Samples early = runs({{10, 2}, {0, 2}, {10, 8}});
    // In the falling case trace 1 drops at index 6 and trace 2 at index 9, giving 6 - 9 = -3.
    const Case cases[] = {
        {"only an exact 255.0 is passed over",
         true,
         256,
         256,
         {255, 255.5, 300, 0, 300, 300},
         runs({{0, 1}, {300, 5}}),
         1},
        {"trace 1 later", true, 5, 5, late, early, 3},
        {"trace 1 earlier", true, 5, 5, early, late, -3},
        {"crossing on the last sample", true, 5, 5, {10, 0, 0, 0, 10}, {10, 0, 0, 0, 10}, 255},
        {"falling", false, 5, 5, runs({{0, 2}, {10, 4}, {0, 6}}), runs({{0, 2}, {10, 7}, {0, 3}}),
         -3},
        {"trace 2 has no crossing", true, 5, 5, late, runs({{10, 12}}), 255},
    };
    for (const Case& c : cases) {
        // One count serves both traces, so their sizes must match.
        ASSERT_EQ(c.t1.size(), c.t2.size()) << c.why;
        const int got = c.rising ? RDelay(c.level1, c.level2, c.t1.data(), c.t2.data(), n(c.t1))
                                 : FDelay(c.level1, c.level2, c.t1.data(), c.t2.data(), n(c.t1));
        EXPECT_EQ(got, c.result) << c.why;
    }
    // A null pair with count 0, and one with a negative count, both give 255.
    EXPECT_EQ(RDelay(5, 5, nullptr, nullptr, 0), 255);
    EXPECT_EQ(FDelay(5, 5, nullptr, nullptr, -1), 255);
}

} // namespace
