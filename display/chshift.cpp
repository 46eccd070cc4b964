// SPDX-License-Identifier: MIT
// Trace selection and moves. Placeholder bodies for now: each call returns at
// once and changes nothing.
#include "display/chshift.h"

void Channel1_disp() {}

void Channel2_disp() {}

void Mathchannel_disp() {}

void Vertical_move() {}

void Horizontal_move() {}
