// SPDX-License-Identifier: MIT
// Table reads of the analysis module. A code can come from a file header or an
// instrument byte, so every read holds its index to the table; the sample
// rate of the display traces and the filter's cut-off limits follow from the
// time base.
#pragma once

namespace analysis {

// voltvalue[code], the code held to 0..19 (mV per division).
double volt_value(int code);
// basevalue[code + 3], the time/div code held to -3..27 (ns per division).
double base_value(int timediv);
// mvv[index], the index held to 0..41.
double mvv_value(int index);

// Display-trace sample rate in Hz at a time/div code: 25 points per division.
double display_rate(int timediv);

// Cut-off range of the filter dialog at a sample rate.
struct CutoffLimits {
    double maximum;
    double minimum;
    double fallback; // the default cut-off
};
CutoffLimits cutoff_limits(double fs);

} // namespace analysis
