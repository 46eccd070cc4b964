// SPDX-License-Identifier: MIT
#include "platform/ui/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace kelvra::ui {
namespace {

// Decimals beyond these add nothing a double holds and only lengthen the text.
constexpr int kMostDecimals = 15;

// Non-finite values return before to_chars so they always read "nan", "inf" or "-inf". The
// decimals are clamped into 0..15, so a negative count gives no decimals and a larger one gives
// 15.
std::string formatted(double value, std::chars_format format, int decimals) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // A fixed-point double reaches 309 integer digits.
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            format, std::clamp(decimals, 0, kMostDecimals));
    // A to_chars failure also reads "nan".
    if (error != std::errc{})
        return "nan";
    return std::string(buffer.data(), end);
}

} // namespace

std::string fixedText(double value, int decimals) {
    return formatted(value, std::chars_format::fixed, decimals);
}

// Example: value 12345678.9, 4 decimals, a field holding 10 characters. "12345678.9000" (13)
// fails, then 3 and 2 decimals fail, and "12345678.9" at 1 decimal fits.
std::string fittedNumber(double value, int decimals,
                         const std::function<bool(std::string_view)>& fits) {
    decimals = std::clamp(decimals, 0, kMostDecimals);
    std::string text = fixedText(value, decimals);
    // A non-finite value has no shorter form, so its word is returned even when it does not fit.
    if (fits(text) || !std::isfinite(value))
        return text;
    for (int d = decimals - 1; d >= 0; --d) {
        text = fixedText(value, d);
        if (fits(text))
            return text;
    }
    // The exponent pass starts again from the full decimals. If nothing fits, the last text tried,
    // with no decimals, is returned.
    for (int d = decimals; d >= 0; --d) {
        text = formatted(value, std::chars_format::scientific, d);
        if (fits(text))
            return text;
    }
    return text;
}

} // namespace kelvra::ui
