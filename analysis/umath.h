// SPDX-License-Identifier: MIT
// The math trace (A+B, A-B, AxB, A/B) and the windowed 1024-point spectrum.
#pragma once

#include <cstddef>

// Computes and plots the math trace. `operation`: 0 A+B, 1 A-B, 2 AxB, 3 A/B
// (any other code plots a trace of zeros); `sourceA`, `sourceB`: 0 CH1, 1 CH2.
void math_operation(int operation, int sourceA, int sourceB);
// Computes and plots the spectrum of the channel and window named by fftsts.
void Fft_operation();

// mvv scale index of the product for a channel's volts/div code (0 for a
// code outside 0..13).
int judgenum(int code);
// 1-2-5 correction of the quotient's volts/div ratio: 2.0, 1.25 or 1.0.
float cal_div(int dividendCode, int divisorCode);
// Writes the spectrum's frequency-per-division text for F Hz into `text`
// (`size` bytes, at least 20): two decimals and the unit, e.g. "6.25MHz/div".
void fft_fdiv_label(double frequency, char* text, std::size_t size);

// Which math operation computed last: one flag set, for 0 A+B, 1 A-B, 2 AxB,
// 3 A/B. A repeated operation on the same sources keeps the shown scale.
struct OperationKept {
    unsigned char add;
    unsigned char sub;
    unsigned char mul;
    unsigned char div;
};
extern OperationKept ope_kept;
// Sources of the last computation of an operation 0..3.
extern int last_signal_a;
extern int last_signal_b;

// Puts the module's statics back to their initial values (tests).
void umath_ResetGlobals();
