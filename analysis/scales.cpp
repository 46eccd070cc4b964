// SPDX-License-Identifier: MIT
// Bounded table reads and the time-base quantities the analysis shares.
#include "analysis/scales.h"

#include <algorithm>

#include "common/common.h"

namespace analysis {

double volt_value(int code) {
    return voltvalue[std::clamp(code, 0, static_cast<int>(VOLTVALUE_COUNT) - 1)];
}

double base_value(int timediv) {
    return basevalue[std::clamp(timediv + 3, 0, static_cast<int>(BASEVALUE_COUNT) - 1)];
}

double mvv_value(int index) {
    return mvv[std::clamp(index, 0, static_cast<int>(MVV_COUNT) - 1)];
}

double display_rate(int timediv) {
    return 25.0 / base_value(timediv) * 1e9;
}

CutoffLimits cutoff_limits(double fs) {
    double maximum = fs / 2.0 - 0.5;
    const double minimum = fs / 200.0;
    // At the slowest time bases half a hertz below Nyquist lies under the
    // minimum; the range then reaches up to Nyquist itself.
    if (!(maximum > minimum)) {
        maximum = fs / 2.0;
    }
    return {maximum, minimum, (maximum + minimum) / 2.0};
}

} // namespace analysis
