// SPDX-License-Identifier: MIT
// Plotting a trace on the main graph in the style every trace shares.
#pragma once

#include <cstddef>

// Plots `count` points of `y` (at most `capacity`, the size of the array) on
// the main graph as a thin solid line, point i at x = firstX + i, in `color`.
// `*handle` takes the new plot's handle and keeps its old value when no plot
// was made: a stored error code would read as "every plot" to a later
// DeleteGraphPlot. A negative count plots nothing.
void PlotTrace(const double* y, int count, std::size_t capacity, int firstX, int color,
               int* handle);

// Plots a trace again after its points or its start changed: deletes the old
// plot first, plots through PlotTrace and keeps the new handle in `*handle`.
// For a channel pass its shown-flag (G1_disp, G2_disp) as `shown`: the old
// plot is deleted only while the flag is set, and the flag is 1 afterwards.
// For the math slot (math result or spectrum) pass nullptr: its old plot is
// always deleted, and M_disp is left to the caller.
void ReplotTrace(const double* y, int count, std::size_t capacity, int firstX, int color,
                 int* handle, int* shown);
