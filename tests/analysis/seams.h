// SPDX-License-Identifier: MIT
// Calls from the analysis into the display control, seen through the hooks of
// analysis/display_calls.h: each call is recorded with its arguments and then
// the display's function runs, unless a test has put a replacement in its
// place.
#pragma once

#include <array>
#include <functional>
#include <vector>

struct SeamLog {
    std::vector<std::array<int, 3>> cursor; // cursor_generate(ch1, ch2, math)
    std::vector<int> base_shift;            // Base_shift(code)
    std::function<void(int)> base_shift_replacement;
};

SeamLog& seams();
// Empties the log and puts the recording hooks in front of the ones installed
// now (call it after app_ResetAll).
void seams_reset();
