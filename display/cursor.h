// SPDX-License-Identifier: MIT
// Level markers beside the main graph.
#pragma once

// Moves the CH1, CH2 and math level markers (main-panel controls 2, 3, 4) to
// the given levels in display points (0 centre, +100 top, -100 bottom).
void cursor_generate(int ch1Level, int ch2Level, int mathLevel);
