// SPDX-License-Identifier: MIT
// The text of a number in a field of limited room. Qt-free, so the rule is
// checked without a display.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelvra::ui {

// `value` in fixed point with `decimals` decimals ("-1.2500"): a full stop
// and a hyphen-minus whatever the locale; "nan", "inf", "-inf" for the rest.
std::string fixedText(double value, int decimals);

// What a numeric field shows of `value` at `decimals` decimals, given whether
// a text `fits` the field. The fixed-point text when it fits; otherwise the
// first that fits of the same value with fewer decimals, down to none, and
// then in exponent form with `decimals` mantissa decimals, down to none
// ("1.2346e+07", "1e+07"), so that the number is never cut and its size can
// always be read. When nothing fits, the shortest exponent form.
std::string fittedNumber(double value, int decimals,
                         const std::function<bool(std::string_view)>& fits);

} // namespace kelvra::ui
