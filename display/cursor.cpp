// SPDX-License-Identifier: MIT
// Level markers. Placeholder body for now: the markers stay where they are.
#include "display/cursor.h"

void cursor_generate(int /*ch1Level*/, int /*ch2Level*/, int /*mathLevel*/) {}
