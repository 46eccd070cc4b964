// SPDX-License-Identifier: MIT
// Period, edge-time and edge-delay computations on sample arrays. Results
// are counts of samples; levels are in the samples' own unit. None of them
// reads at or past `count`.
#include "reports/para.h"

namespace {

constexpr double kNoPeriod = 100000000.0;
constexpr int kNotFound = 255;

// Leading samples the edge times pass over: integer part 255.
bool integer_part_255(double x) {
    return x >= 255.0 && x < 256.0;
}

// Index of the first sample from `i` on that satisfies `pred`, or `count`.
template <typename Pred> int find_from(const double* s, int i, int count, Pred pred) {
    while (i < count && !pred(s[i])) {
        ++i;
    }
    return i;
}

// Edge time. `atLevel` tells a sample at level 1 or beyond it in the edge's
// direction: the samples at level are passed over, and the start is the
// first sample at level again after one short of it. The end is the first
// sample after the start for which `reached` holds.
template <typename AtLevel, typename Reached>
int edge_time(const double* s, int count, AtLevel atLevel, Reached reached) {
    if (count <= 0 || s == nullptr) {
        return kNotFound;
    }
    int i = find_from(s, 0, count, [](double x) { return !integer_part_255(x); });
    i = find_from(s, i, count, [&](double x) { return !atLevel(x); });
    if (i >= count) {
        return kNotFound;
    }
    const int start = find_from(s, i + 1, count, atLevel);
    if (start >= count) {
        return kNotFound;
    }
    const int end = find_from(s, start + 1, count, reached);
    return end >= count ? kNotFound : end - start;
}

// Crossing of one trace for the delays: after the leading exact 255.0
// samples, the first sample at level that follows one short of it; a crossing
// on the trace's last sample does not count. -1 when none.
template <typename AtLevel> int crossing(const double* t, int count, AtLevel atLevel) {
    if (count <= 0 || t == nullptr) {
        return -1;
    }
    int i = find_from(t, 0, count, [](double x) { return x != 255.0; });
    i = find_from(t, i, count, [&](double x) { return !atLevel(x); });
    if (i >= count) {
        return -1;
    }
    i = find_from(t, i + 1, count, atLevel);
    return (i >= count - 1) ? -1 : i;
}

} // namespace

double freq(const double* s, int count) {
    if (count <= 0 || s == nullptr) {
        return kNoPeriod;
    }
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += s[i];
    }
    const double mean = sum / count;
    bool high = s[0] > mean + 1.0;
    int transitions = 0;
    int first = 0;
    int third = 0;
    for (int i = 0; i < count && transitions < 3; ++i) {
        if (!high && s[i] > mean + 0.8) {
            high = true;
            ++transitions;
        } else if (high && s[i] < mean - 0.015) {
            high = false;
            ++transitions;
        } else {
            continue;
        }
        if (transitions == 1) {
            first = i;
        } else if (transitions == 3) {
            third = i;
        }
    }
    return transitions == 3 ? static_cast<double>(third - first + 1) : kNoPeriod;
}

int EdgeTime_R1(double level1, double level2, const double* s, int count) {
    const bool pulse = level1 == level2;
    return edge_time(
        s, count, [=](double x) { return x >= level1; },
        [=](double x) { return pulse ? x < level1 : x >= level2; });
}

int EdgeTime_F1(double level1, double level2, const double* s, int count) {
    const bool pulse = level1 == level2;
    return edge_time(
        s, count, [=](double x) { return x <= level1; },
        [=](double x) { return pulse ? x > level1 : x <= level2; });
}

int RDelay(double level1, double level2, const double* trace1, const double* trace2, int count) {
    const int c1 = crossing(trace1, count, [=](double x) { return x >= level1; });
    if (c1 < 0) {
        return kNotFound;
    }
    const int c2 = crossing(trace2, count, [=](double x) { return x >= level2; });
    return c2 < 0 ? kNotFound : c1 - c2;
}

int FDelay(double level1, double level2, const double* trace1, const double* trace2, int count) {
    const int c1 = crossing(trace1, count, [=](double x) { return x <= level1; });
    if (c1 < 0) {
        return kNotFound;
    }
    const int c2 = crossing(trace2, count, [=](double x) { return x <= level2; });
    return c2 < 0 ? kNotFound : c1 - c2;
}
