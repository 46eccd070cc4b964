// SPDX-License-Identifier: MIT
// Windows, transform, FIR designs and convolution in double precision.
#include "analysis/dsp.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace dsp {
namespace {

constexpr double kPi = std::numbers::pi;

bool power_of_two(int n) {
    // n & (n - 1) clears the lowest set bit, so it is zero only for powers of two: 8 & 7 = 0, but
    // 6 & 5 = 4. The n >= 1 test rejects 0, for which the bit test alone would pass.
    return n >= 1 && (n & (n - 1)) == 0;
}

// Whether [a, a+na) and [b, b+nb) share an element.
bool overlaps(const double* a, int na, const double* b, int nb) {
    // std::less gives a total order even over pointers into unrelated arrays, where the built-in <
    // is unspecified.
    const std::less<const double*> before;
    // Half-open ranges share an element only when each starts before the other ends; back-to-back
    // arrays (a + na == b) do not overlap.
    return before(a, b + nb) && before(b, a + na);
}

// Each of a, b, c weights one cosine term: a - b cos(2 pi i/n) + c cos(4 pi i/n).
int periodic_window(double* x, int n, double a, double b, double c) {
    if (x == nullptr) {
        return kBadPointer;
    }
    if (n < 1) {
        return kBadLength;
    }
    for (int i = 0; i < n; ++i) {
        // Dividing by n rather than n - 1 makes the window periodic: i = 0 gets a - b + c (0 for
        // Hann), and no sample reaches that value again.
        const double phase = 2.0 * kPi * i / n;
        x[i] *= a - b * std::cos(phase) + c * std::cos(2.0 * phase);
    }
    return 0;
}

// Checks what every FIR design shares; the band edges are checked by the caller.
int check_design(double fs, int n, const double* coef, int type) {
    if (coef == nullptr) {
        return kBadPointer;
    }
    // Odd n puts the centre tap at the whole index (n-1)/2. n >= 3 keeps the n - 1 denominator in
    // design nonzero.
    if (n < 3 || n % 2 == 0) {
        return kBadLength;
    }
    if (type != kHammingWindow) {
        return kBadWindow;
    }
    // The negated comparison also rejects NaN, which fails every comparison.
    if (!(fs > 0.0) || !std::isfinite(fs)) {
        return kBadFrequency;
    }
    return 0;
}

bool valid_cutoff(double fs, double fc) {
    // fc equal to Nyquist (fs/2) is accepted.
    return fc > 0.0 && fc <= fs / 2.0;
}

bool valid_band(double fs, double fl, double fh) {
    return fl > 0.0 && fl < fh && fh <= fs / 2.0;
}

// sin(2 pi f m / fs) / (pi m) for m != 0.
double sinc_term(double fs, double f, int m) {
    // Divides by pi m, so callers handle m == 0 themselves with the limit 2f/fs.
    return std::sin(2.0 * kPi * f * m / fs) / (kPi * m);
}

// coef[k] = w[k] * h(k - M) with the symmetric Hamming window over n taps.
template <typename Ideal> void design(int n, double* coef, Ideal h) {
    const int half = (n - 1) / 2;
    for (int k = 0; k < n; ++k) {
        // Symmetric window with denominator n - 1, unlike HamWin: both end taps get 0.54 - 0.46 =
        // 0.08.
        const double w = 0.54 - 0.46 * std::cos(2.0 * kPi * k / (n - 1));
        coef[k] = w * h(k - half);
    }
}

} // namespace

int HanWin(double* x, int n) {
    return periodic_window(x, n, 0.5, 0.5, 0.0);
}
int HamWin(double* x, int n) {
    return periodic_window(x, n, 0.54, 0.46, 0.0);
}
int BkmanWin(double* x, int n) {
    return periodic_window(x, n, 0.42, 0.5, 0.08);
}

int FFT(double* re, double* im, int n) {
    if (re == nullptr || im == nullptr) {
        return kBadPointer;
    }
    if (!power_of_two(n)) {
        return kBadLength;
    }
    // Bit-reversal permutation.
    for (int i = 1, j = 0; i < n; ++i) {
        // j is the bit-reversed counter, advanced by clearing set bits from the top down and then
        // setting the first clear one. For n = 8: i=1 gives j=4, i=2 gives j=2, i=3 gives j=6.
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j |= bit;
        // Swapping only when i < j exchanges each pair once.
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // Twiddles evaluated directly for every k < n/2 (no recurrence, so no
    // accumulated rounding).
    std::vector<double> wr(static_cast<std::size_t>(n / 2 > 0 ? n / 2 : 1));
    std::vector<double> wi(wr.size());
    for (int k = 0; k < n / 2; ++k) {
        const double angle = 2.0 * kPi * k / n;
        wr[static_cast<std::size_t>(k)] = std::cos(angle);
        wi[static_cast<std::size_t>(k)] = -std::sin(angle);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const int half = len / 2;
        // The stage twiddle e^(-j 2 pi k/len) equals table entry k*n/len. For n = 8 and len = 4, k
        // = 1 reads t = 2, an angle of pi/2.
        const int step = n / len;
        for (int start = 0; start < n; start += len) {
            for (int k = 0; k < half; ++k) {
                const auto t = static_cast<std::size_t>(k * step);
                const int a = start + k;
                const int b = a + half;
                const double xr = re[b] * wr[t] - im[b] * wi[t];
                const double xi = re[b] * wi[t] + im[b] * wr[t];
                // b is written from the old a before a changes; the reverse order would corrupt
                // the butterfly.
                re[b] = re[a] - xr;
                im[b] = im[a] - xi;
                re[a] += xr;
                im[a] += xi;
            }
        }
    }
    return 0;
}

int Wind_LPF(double fs, double fc, int n, double* coef, int type) {
    if (const int rc = check_design(fs, n, coef, type); rc != 0) {
        return rc;
    }
    if (!valid_cutoff(fs, fc)) {
        return kBadFrequency;
    }
    design(n, coef, [&](int m) { return m == 0 ? 2.0 * fc / fs : sinc_term(fs, fc, m); });
    return 0;
}

int Wind_HPF(double fs, double fc, int n, double* coef, int type) {
    if (const int rc = check_design(fs, n, coef, type); rc != 0) {
        return rc;
    }
    if (!valid_cutoff(fs, fc)) {
        return kBadFrequency;
    }
    // Delta minus the low-pass response.
    design(n, coef, [&](int m) { return m == 0 ? 1.0 - 2.0 * fc / fs : -sinc_term(fs, fc, m); });
    return 0;
}

int Wind_BPF(double fs, double fl, double fh, int n, double* coef, int type) {
    if (const int rc = check_design(fs, n, coef, type); rc != 0) {
        return rc;
    }
    if (!valid_band(fs, fl, fh)) {
        return kBadFrequency;
    }
    design(n, coef, [&](int m) {
        return m == 0 ? 2.0 * (fh - fl) / fs : sinc_term(fs, fh, m) - sinc_term(fs, fl, m);
    });
    return 0;
}

int Wind_BSF(double fs, double fl, double fh, int n, double* coef, int type) {
    if (const int rc = check_design(fs, n, coef, type); rc != 0) {
        return rc;
    }
    if (!valid_band(fs, fl, fh)) {
        return kBadFrequency;
    }
    design(n, coef, [&](int m) {
        // Delta minus the band-pass response.
        return m == 0 ? 1.0 - 2.0 * (fh - fl) / fs : -(sinc_term(fs, fh, m) - sinc_term(fs, fl, m));
    });
    return 0;
}

int Convolve(const double* x, int n, const double* y, int m, double* out) {
    if (x == nullptr || y == nullptr || out == nullptr) {
        return kBadPointer;
    }
    if (n < 1 || m < 1) {
        return kBadLength;
    }
    // Overlap is refused because out is written while x and y are still being read.
    if (overlaps(out, n + m - 1, x, n) || overlaps(out, n + m - 1, y, m)) {
        return kBadPointer;
    }
    for (int j = 0; j < n + m - 1; ++j) {
        // lo and hi keep both k and j - k in range. For n=3, m=2, j=3: lo = hi = 2, so out[3] =
        // x[2]*y[1].
        const int lo = j - m + 1 > 0 ? j - m + 1 : 0;
        const int hi = j < n - 1 ? j : n - 1;
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k) {
            sum += x[k] * y[j - k];
        }
        out[j] = sum;
    }
    return 0;
}

} // namespace dsp
