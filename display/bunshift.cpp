// SPDX-License-Identifier: MIT
// Rescale, invert and time-base change. Placeholder bodies for now: each call
// returns at once and changes nothing.
#include "display/bunshift.h"

int base_delta = 0;

void Voltdiv_shift(int /*scale*/) {}

void Convert_shift(int /*invert*/) {}

void Base_shift(int /*timediv*/) {}

void display_ResetGlobals() { base_delta = 0; }
