// SPDX-License-Identifier: MIT
// What a numeric field shows of a value that may not fit it: as it is when it
// fits, else with fewer decimals, else in exponent form, never cut.
#include "platform/ui/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using kelvra::ui::fittedNumber;

struct Case {
    double value;
    std::size_t room; // characters the field holds
    int decimals;
    const char* shown;
};

TEST(NumberText, AValueIsShownWholeInTheLongestFormItsFieldHolds) {
    const float largest = std::numeric_limits<float>::max();
    const Case cases[] = {
        {1.25, 10, 4, "1.2500"},                  // fits: as it always was
        {-99999.99, 9, 2, "-99999.99"},           // fits exactly
        {1e-30, 11, 4, "0.0000"},                 // fits, however small
        {12345678.0, 13, 4, "12345678.0000"},     // fits
        {12345678.0, 11, 4, "12345678.00"},       // two decimals fewer
        {12345678.0, 8, 4, "12345678"},           // no decimals
        {-9876543.0, 9, 4, "-9876543"},           // the sign counts
        {123456789012.0, 11, 4, "1.2346e+11"},    // exponent form, rounded
        {12345678.0, 7, 4, "1.2e+07"},            // fewer mantissa decimals
        {-double(largest), 11, 4, "-3.4028e+38"}, // the widest float
        {-double(largest), 9, 2, "-3.40e+38"},
        {double(std::numeric_limits<float>::denorm_min()), 6, 4, "0.0000"},
        {-0.004, 5, 2, "-0.00"},
        {12345678.0, 3, 4, "1e+07"}, // nothing fits: the shortest form
        {std::nan(""), 2, 4, "nan"},
        {-INFINITY, 2, 4, "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " in " << c.room << " characters at "
                                          << c.decimals << " decimals");
        EXPECT_EQ(fittedNumber(c.value, c.decimals,
                               [&](std::string_view text) { return text.size() <= c.room; }),
                  c.shown);
    }
}

} // namespace
