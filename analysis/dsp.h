// SPDX-License-Identifier: MIT
// The numeric layer of the signal analysis: windows, the radix-2 transform,
// windowed-sinc FIR designs and a plain convolution, all in double.
//
// Every call returns 0, or a negative code when it refuses its arguments; a
// refused call writes nothing.
#pragma once

namespace dsp {

// Argument codes returned by a refused call.
inline constexpr int kBadLength = -1;    // a length the call cannot use
inline constexpr int kBadFrequency = -2; // a rate or cut-off outside its range
inline constexpr int kBadWindow = -3;    // a window type other than Hamming
inline constexpr int kBadPointer = -4;   // a null array, or an output overlapping an input

// Periodic windows applied in place to x[0..n-1] (denominator n); n >= 1.
int HanWin(double* x, int n);
int HamWin(double* x, int n);
int BkmanWin(double* x, int n);

// Forward, unscaled discrete Fourier transform in place, natural bin order:
// X[k] = sum_i x[i] e^(-j 2 pi k i / n). n is a power of two.
int FFT(double* re, double* im, int n);

// Window type accepted by the FIR designs: Hamming.
inline constexpr int kHammingWindow = 4;

// Windowed-sinc FIR designs of n (odd, >= 3) taps with a symmetric Hamming
// window and no gain normalisation. fs > 0; 0 < fc <= fs/2;
// 0 < fl < fh <= fs/2.
int Wind_LPF(double fs, double fc, int n, double* coef, int type);
int Wind_HPF(double fs, double fc, int n, double* coef, int type);
int Wind_BPF(double fs, double fl, double fh, int n, double* coef, int type);
int Wind_BSF(double fs, double fl, double fh, int n, double* coef, int type);

// Full linear convolution: out[j] = sum_k x[k] y[j-k], j = 0..n+m-2.
// n, m >= 1; `out` holds n + m - 1 values and overlaps neither input.
int Convolve(const double* x, int n, const double* y, int m, double* out);

} // namespace dsp
