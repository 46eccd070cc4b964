// SPDX-License-Identifier: MIT
// The number-to-text converters: fixed-point texts with the step-wise
// rounding, the width cut, the field bounds and the integer texts.
#include "reports/dou_to_char.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// The 0x7F prefill makes any byte the converter leaves unwritten before its terminator show up in
// the compared string.
std::string dtoc(double v, int decimals = 2, int width = 5) {
    char out[32];
    std::memset(out, 0x7F, sizeof out);
    // The converters take decimals and width as signed char, so the int arguments are narrowed
    // here.
    DtoC(v, out, static_cast<signed char>(decimals), static_cast<signed char>(width));
    return out;
}

std::string ftoc(float v, int decimals = 2, int width = 5) {
    char out[32];
    std::memset(out, 0x7F, sizeof out);
    FtoC(v, out, static_cast<signed char>(decimals), static_cast<signed char>(width));
    return out;
}

struct DoubleCase {
    double value;
    const char* text;
};

// Width counts digits only; sign and point are extra. So 1234.567 keeps five digits as "1234.5",
// truncating rather than rounding. A carry can add a digit that is then cut: 999.996 rounds to
// 1000.00 and is cut to "1000.0". Ties stored just below half still round up in some cases, such
// as 1.025 and 2.675, but 1.005 gives "1.00". An exact zero, -0.0 or NaN prints "0.00", while
// -0.004 keeps its sign.
TEST(DtoC, TwoDecimalsWidthFive) {
    const DoubleCase cases[] = {
        {0.0, "0.00"},       {-0.0, "0.00"},         {kNaN, "0.00"},         {0.5, "0.50"},
        {-1.25, "-1.25"},    {123.456, "123.46"},    {0.004, "0.00"},        {-0.004, "-0.00"},
        {99.999, "100.00"},  {999.996, "1000.0"},    {1234.567, "1234.5"},   {-1234.567, "-1234.5"},
        {12345.67, "12345"}, {100000, "10000"},      {0.125, "0.13"},        {1.025, "1.03"},
        {4.015, "4.02"},     {0.575, "0.58"},        {0.015, "0.02"},        {2.675, "2.68"},
        {1.005, "1.00"},     {1e-300, "0.00"},       {244.140625, "244.14"}, {0.0625, "0.06"},
        {-2.5, "-2.50"},     {21474836.47, "21474"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dtoc(c.value), c.text) << "value " << c.value;
    }
}

TEST(DtoC, OtherDecimalsAndWidths) {
    struct Case {
        double value;
        int decimals;
        int width;
        const char* text;
    };
    const Case cases[] = {
        {5, 0, 5, "5"},      {0, 0, 5, "0"},          {0, 1, 5, "0.0"},
        {0, 3, 5, "0.00"},   {0.0001, 3, 5, "0.000"}, {-0.0004, 3, 5, "-0.000"},
        {1.5, 0, 5, "2"},    {-2.5, 0, 5, "-3"},      {12345678, 0, 5, "12345"},
        {123, 0, 2, "12"},   {1.23456, 4, 3, "1.23"}, {12.34, 2, 1, "1"},
        {12.34, 2, 2, "12"}, {12.34, 2, 3, "12.3"},   {0.5, 1, 1, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dtoc(c.value, c.decimals, c.width), c.text)
            << "value " << c.value << ", " << c.decimals << " decimals, width " << c.width;
    }
}

// 21474836.47 times 100 is 2147483647, the largest 32-bit int, and .48 is just past it. Past that
// point the text is the leading integer digits cut to the width, such as "17976" for the largest
// double. Infinities print as "inf" and "-inf".
TEST(DtoC, BeyondTheScalingLimitGivesTheLeadingIntegerDigits) {
    EXPECT_EQ(dtoc(21474836.48), "21474");
    EXPECT_EQ(dtoc(-99999999.0), "-99999");
    EXPECT_EQ(dtoc(1e300), "10000");
    EXPECT_EQ(dtoc(kInf), "inf");
    EXPECT_EQ(dtoc(-kInf), "-inf");
    EXPECT_EQ(dtoc(std::numeric_limits<double>::max()), "17976");
}

TEST(FtoC, BeyondTheScalingLimitGivesTheLeadingIntegerDigits) {
    // 21474838.0f is the float just above 21474836, since floats in this range are 2 apart.
    EXPECT_EQ(ftoc(21474838.0f), "21474");
    EXPECT_EQ(ftoc(3.0e38f), "30000");
    EXPECT_EQ(ftoc(-kInfF), "-inf");
    EXPECT_EQ(ftoc(kInfF), "inf");
}

// A converter that rounds in double would give the DtoC column for FtoC.
TEST(FtoC, RoundsInSinglePrecision) {
    struct Case {
        float value;
        const char* ftocText;
        const char* dtocText;
    };
    // Each row sets FtoC's text beside DtoC's text for the same value widened to double. The rows
    // where they differ show the float rounding.
    const Case cases[] = {
        {1.005f, "1.01", "1.00"},       {9.995f, "10.00", "9.99"},       {1.015f, "1.02", "1.01"},
        {2.675f, "2.68", "2.67"},       {0.285f, "0.29", "0.28"},        {0.015f, "0.01", "0.01"},
        {999.996f, "1000.0", "1000.0"}, {21474836.0f, "21474", "21474"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ftoc(c.value), c.ftocText) << "float " << c.value;
        EXPECT_EQ(dtoc(static_cast<double>(c.value)), c.dtocText) << "double " << c.value;
    }
}

TEST(FtoC, ZeroTextsAndSign) {
    EXPECT_EQ(ftoc(0.0f), "0.00");
    EXPECT_EQ(ftoc(-0.0f), "0.00");
    EXPECT_EQ(ftoc(std::numeric_limits<float>::quiet_NaN()), "0.00");
    EXPECT_EQ(ftoc(0.0f, 1, 5), "0.0");
    EXPECT_EQ(ftoc(-0.004f), "-0.00");
    EXPECT_EQ(ftoc(-1234.567f), "-1234.5");
    EXPECT_EQ(ftoc(12345.67f), "12345");
}

// The converters write the kept characters and their terminator, nothing more.
TEST(DtoC, WritesNothingPastTheTerminator) {
    const double values[] = {12345.67, -99999.99, -1234.567, 21474836.47, -kInf};
    for (double v : values) {
        std::array<unsigned char, 12> buffer;
        buffer.fill(0xEE);
        char* field = reinterpret_cast<char*>(buffer.data() + 2);
        DtoC(v, field, 2, 5);
        FtoC(static_cast<float>(v), field, 2, 5);
        const size_t length = std::strlen(field);
        ASSERT_LE(length, 7u) << v;
        EXPECT_EQ(buffer[0], 0xEE) << v;
        EXPECT_EQ(buffer[1], 0xEE) << v;
        for (size_t i = 2 + length + 1; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], 0xEE) << v << " byte " << i;
        }
    }
}

// The whole texts (infinity and zero) ignore a width of 1. "-inf" with its terminator fills
// exactly the five bytes between the guards at 0 and 6.
TEST(DtoC, FiveByteFieldTakesTheWholeTexts) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {-kInf, 2, "-inf"}, {0.0, 2, "0.00"}, {kNaN, 9, "0.00"}, {0.0, 1, "0.0"}, {0.0, 0, "0"}};
    for (const auto& c : cases) {
        std::array<unsigned char, 7> buffer;
        buffer.fill(0xEE);
        char* field = reinterpret_cast<char*>(buffer.data() + 1);
        DtoC(c.value, field, static_cast<signed char>(c.decimals), 1);
        EXPECT_STREQ(field, c.text);
        EXPECT_EQ(buffer[0], 0xEE);
        EXPECT_EQ(buffer[6], 0xEE);
    }
}

// Any bit pattern (NaN, infinities, huge and tiny values), any decimals and
// width within the limits: the text fits width + 3 bytes (5 for the whole
// texts) and nothing past its terminator is touched.
TEST(DtoC, RandomValuesStayInsideTheirField) {
    // A fixed seed makes every failing bit pattern reproducible. decimals run 0..14 and width
    // 1..12, and the bound allows a sign, a point and the terminator, or 5 bytes for "-inf".
    std::mt19937_64 random(20261217);
    for (int round = 0; round < 20000; ++round) {
        const std::uint64_t bits = random();
        const auto decimals = static_cast<signed char>(random() % 15);
        const auto width = static_cast<signed char>(1 + random() % 12);
        const size_t limit = std::max<size_t>(static_cast<size_t>(width) + 3, 5);
        for (bool single : {false, true}) {
            std::array<unsigned char, 24> field;
            field.fill(0xEE);
            char* out = reinterpret_cast<char*>(field.data());
            if (single) {
                float f;
                // FtoC reinterprets the low 32 bits of the same draw, so both converters meet
                // arbitrary patterns, NaNs included.
                const auto low = static_cast<std::uint32_t>(bits);
                std::memcpy(&f, &low, sizeof f);
                FtoC(f, out, decimals, width);
            } else {
                double d;
                std::memcpy(&d, &bits, sizeof d);
                DtoC(d, out, decimals, width);
            }
            // The first NUL ends the text, and `used` counts it. Every byte after it must still
            // hold the fill.
            const void* end = std::memchr(field.data(), 0, field.size());
            ASSERT_NE(end, nullptr) << std::hex << bits;
            const size_t used =
                static_cast<size_t>(static_cast<const unsigned char*>(end) - field.data()) + 1;
            ASSERT_LE(used, limit) << std::hex << bits << " " << out;
            for (size_t i = used; i < field.size(); ++i) {
                ASSERT_EQ(field[i], 0xEE) << std::hex << bits;
            }
        }
    }
}

// IntToChar zeroes clearLength bytes and then writes the digits without a terminator. When the
// text is as long as clearLength, as with 1000 in 4, no NUL is written at all. Bytes past the
// larger of the two are untouched.
TEST(IntToChar, ClearsThenWritesWithoutTerminator) {
    struct Case {
        int value;
        int clearLength;
        const char* text;
    };
    const Case cases[] = {
        {0, 3, "0"},
        {-7, 13, "-7"},
        {250, 3, "250"},
        {-100, 13, "-100"},
        {1000, 4, "1000"},
        {999, 3, "999"},
        {-2147483647 - 1, 12, "-2147483648"},
        {2147483647, 12, "2147483647"},
    };
    for (const auto& c : cases) {
        std::array<unsigned char, 16> field;
        field.fill(0xEE);
        IntToChar(c.value, reinterpret_cast<char*>(field.data()), c.clearLength);
        const size_t length = std::strlen(c.text);
        EXPECT_EQ(std::memcmp(field.data(), c.text, length), 0) << c.value;
        for (size_t i = length; i < static_cast<size_t>(c.clearLength); ++i) {
            EXPECT_EQ(field[i], 0) << c.value << " byte " << i;
        }
        const size_t untouched = std::max(length, static_cast<size_t>(c.clearLength));
        for (size_t i = untouched; i < field.size(); ++i) {
            EXPECT_EQ(field[i], 0xEE) << c.value << " byte " << i;
        }
    }
}

// Only 0..999 produce digits. 1000 and -1 give an empty string, and byte 4 stays untouched, so at
// most the 4 given bytes are written.
TEST(IntToUnsignedChar, OneToThreeDigits) {
    struct Case {
        int value;
        const char* text;
    };
    const Case cases[] = {{0, "0"},     {9, "9"},     {10, "10"}, {99, "99"},
                          {100, "100"}, {999, "999"}, {1000, ""}, {-1, ""}};
    for (const auto& c : cases) {
        std::array<unsigned char, 6> field;
        field.fill(0xEE);
        IntToUnsignedChar(c.value, reinterpret_cast<char*>(field.data()), 4);
        EXPECT_STREQ(reinterpret_cast<const char*>(field.data()), c.text) << c.value;
        EXPECT_EQ(field[4], 0xEE) << c.value;
    }
}

} // namespace
