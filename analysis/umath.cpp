// SPDX-License-Identifier: MIT
// Math trace and spectrum. Placeholder bodies for now: each call returns at
// once and changes nothing.
#include "analysis/umath.h"

void math_operation(int /*operation*/, int /*sourceA*/, int /*sourceB*/) {}

void Fft_operation() {}
