// SPDX-License-Identifier: MIT
// The math trace (A+B, A-B, AxB, A/B) and the windowed 1024-point spectrum.
#pragma once

// Computes and plots the math trace. `operation`: 0 A+B, 1 A-B, 2 AxB, 3 A/B;
// `sourceA`, `sourceB`: 0 CH1, 1 CH2.
void math_operation(int operation, int sourceA, int sourceB);
// Computes and plots the spectrum of the channel and window named by fftsts.
void Fft_operation();
