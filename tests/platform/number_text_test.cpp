// SPDX-License-Identifier: MIT
// What a numeric field shows of a value that may not fit it: as it is when it
// fits, else with fewer decimals, else in exponent form, never cut.
#include "platform/ui/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <unistd.h>

namespace {

using kelvra::ui::fittedNumber;

struct Case {
    double value;
    std::size_t room; // characters the field holds
    int decimals;
    const char* shown;
};

const float kLargest = std::numeric_limits<float>::max();

const Case kCases[] = {
    {1.25, 10, 4, "1.2500"},                   // fits: as it always was
    {-99999.99, 9, 2, "-99999.99"},            // fits exactly
    {1e-30, 11, 4, "0.0000"},                  // fits, however small
    {12345678.0, 13, 4, "12345678.0000"},      // fits
    {12345678.0, 11, 4, "12345678.00"},        // two decimals fewer
    {12345678.0, 8, 4, "12345678"},            // no decimals
    {-9876543.0, 9, 4, "-9876543"},            // the sign counts
    {123456789012.0, 11, 4, "1.2346e+11"},     // exponent form, rounded
    {12345678.0, 7, 4, "1.2e+07"},             // fewer mantissa decimals
    {-double(kLargest), 11, 4, "-3.4028e+38"}, // the widest float
    {-double(kLargest), 9, 2, "-3.40e+38"},
    {double(std::numeric_limits<float>::denorm_min()), 6, 4, "0.0000"},
    {-0.004, 5, 2, "-0.00"},
    {12345678.0, 3, 4, "1e+07"}, // nothing fits: the shortest form
    {std::nan(""), 2, 4, "nan"},
    {-INFINITY, 2, 4, "-inf"},
};

void expectShownAsTabled() {
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.value << " in " << c.room << " characters at "
                                          << c.decimals << " decimals");
        EXPECT_EQ(fittedNumber(c.value, c.decimals,
                               [&](std::string_view text) { return text.size() <= c.room; }),
                  c.shown);
    }
}

TEST(NumberText, AValueIsShownWholeInTheLongestFormItsFieldHolds) {
    expectShownAsTabled();
}

// A locale whose decimal separator is a comma (as on a German desktop), built
// from a one-category definition with the C library's localedef into a
// folder of the test's own. It stays in force for the guard's life.
class CommaLocale {
  public:
    CommaLocale()
        : dir_(std::filesystem::temp_directory_path() /
               ("kelvra-comma-locale-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "comma.def") << "LC_NUMERIC\ndecimal_point \",\"\n"
                                             "thousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
        // -c: the other categories are missing on purpose.
        const std::string build = "localedef -c -f UTF-8 -i '" + (dir_ / "comma.def").string() +
                                  "' '" + (dir_ / "xx_COMMA.UTF-8").string() + "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(build.c_str());
        ::setenv("LOCPATH", dir_.c_str(), 1);
        active_ = std::setlocale(LC_NUMERIC, "xx_COMMA.UTF-8") != nullptr;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
        std::filesystem::remove_all(dir_);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return active_; }

  private:
    std::filesystem::path dir_;
    bool active_ = false;
};

TEST(NumberText, AFieldShowsAFullStopWhateverTheLocale) {
    const CommaLocale comma;
    ASSERT_TRUE(comma.active())
        << "no comma locale: localedef and the charmaps come with Debian's locales package";
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.2f", 12345678.0);
    ASSERT_STREQ(printed, "12345678,00") << "the C library writes with the locale's comma";
    expectShownAsTabled();
}

} // namespace
