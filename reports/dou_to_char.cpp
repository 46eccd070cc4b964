// SPDX-License-Identifier: MIT
// Number-to-text converters. The scaling is done step by step in the working
// type, each product held in a variable so that it is rounded before the
// next step (the file is built with -ffp-contract=off so that no fused
// multiply-add skips a rounding). printf-style formatting is not used: it
// rounds the exact binary value instead of the scaled one, and follows the
// locale.
#include "reports/dou_to_char.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Digit places of the scratch buffer: at most 14 decimals plus the units digit.
constexpr int kScratchDigits = 15;
constexpr int kMaxDecimals = kScratchDigits - 1;

// Copies `text` (with its terminator) into `out`.
void put_whole(char* out, const char* text) {
    std::memcpy(out, text, std::strlen(text) + 1);
}

void put_zero_text(char* out, int decimals) {
    put_whole(out, decimals == 0 ? "0" : decimals == 1 ? "0.0" : "0.00");
}

int clamp_decimals(signed char decimals) {
    assert(decimals >= 0 && decimals <= kMaxDecimals);
    if (decimals < 0) {
        return 0;
    }
    return decimals > kMaxDecimals ? kMaxDecimals : decimals;
}

int clamp_width(signed char width) {
    assert(width >= 1);
    return width < 1 ? 1 : width;
}

// A magnitude whose scaled value does not fit the 32-bit count: the first
// `width` digits of its integer part, no point.
template <typename T> void put_integer_part(char* out, T magnitude, int width) {
    // Enough for the integer digits of the largest double.
    char digits[320];
    const auto res = std::to_chars(digits, digits + sizeof digits, std::trunc(magnitude),
                                   std::chars_format::fixed);
    int length = res.ec == std::errc{} ? static_cast<int>(res.ptr - digits) : 0;
    if (length > width) {
        length = width;
    }
    std::memcpy(out, digits, static_cast<size_t>(length));
    out[length] = '\0';
}

template <typename T>
void to_fixed(T value, char* out, signed char decimalsArg, signed char widthArg) {
    const int decimals = clamp_decimals(decimalsArg);
    const int width = clamp_width(widthArg);

    if (value == T(0) || std::isnan(value)) {
        put_zero_text(out, decimals);
        return;
    }
    if (std::isinf(value)) {
        put_whole(out, value < T(0) ? "-inf" : "inf");
        return;
    }

    char* text = out;
    T magnitude = value;
    if (value < T(0)) {
        *text++ = '-';
        magnitude = -value;
    }

    T scaled = magnitude;
    for (int i = 0; i < decimals; ++i) {
        const T product = scaled * T(10);
        scaled = product;
    }
    const T rounded = scaled + T(0.5);
    if (!(rounded < T(2147483648.0))) {
        put_integer_part(text, magnitude, width);
        return;
    }
    auto n = static_cast<std::uint32_t>(rounded);

    // Digits from the end of the scratch, padded to decimals + 1 places.
    char scratch[kScratchDigits];
    int first = kScratchDigits;
    do {
        scratch[--first] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (kScratchDigits - first < decimals + 1) {
        scratch[--first] = '0';
    }
    const int digitCount = kScratchDigits - first;
    const int beforePoint = digitCount - decimals;

    // Characters kept by the width cut, the point counted when it is among them.
    const int textLength = digitCount + (decimals > 0 ? 1 : 0);
    int kept = beforePoint < width ? width + 1 : width;
    if (kept > textLength) {
        kept = textLength;
    }
    for (int i = 0, d = first; i < kept; ++i) {
        if (decimals > 0 && i == beforePoint) {
            text[i] = '.';
        } else {
            text[i] = scratch[d++];
        }
    }
    text[kept] = '\0';
}

} // namespace

void DtoC(double value, char* out, signed char decimals, signed char width) {
    to_fixed<double>(value, out, decimals, width);
}

void FtoC(float value, char* out, signed char decimals, signed char width) {
    to_fixed<float>(value, out, decimals, width);
}

void IntToChar(int value, char* field, int clearLength) {
    if (clearLength > 0) {
        std::memset(field, 0, static_cast<size_t>(clearLength));
    }
    // The magnitude in 64 bits, so that the most negative value negates.
    std::int64_t magnitude = value;
    char* text = field;
    if (magnitude < 0) {
        *text++ = '-';
        magnitude = -magnitude;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) {
        *text++ = digits[--count];
    }
}

void IntToUnsignedChar(int value, char* field, int clearLength) {
    if (clearLength > 0) {
        std::memset(field, 0, static_cast<size_t>(clearLength));
    }
    if (value < 0 || value > 999) {
        return;
    }
    int i = 0;
    if (value >= 100) {
        field[i++] = static_cast<char>('0' + value / 100);
    }
    if (value >= 10) {
        field[i++] = static_cast<char>('0' + value / 10 % 10);
    }
    field[i] = static_cast<char>('0' + value % 10);
}
