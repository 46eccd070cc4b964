// SPDX-License-Identifier: MIT
// Level markers beside the main graph.
#pragma once

// Moves the CH1, CH2 and math level markers (main-panel controls 2, 3, 4) to
// the given levels in display points (0 centre, +100 top, -100 bottom). Only
// their tops change; showing and hiding them is the callers' business.
void cursor_generate(int ch1Level, int ch2Level, int mathLevel);

// Rounding step of a computed marker top: when the fraction is above one
// half, moves the value one pixel away from the centre for a positive level
// and towards it for a negative one (level 0: unchanged). Adjusts `*top` in
// place and returns it.
double cur_offset(double* top, int level);
