// SPDX-License-Identifier: MIT
// What the analysis asks of the trace display above it: plotting a computed
// trace, moving the level markers, and taking back a time-base change that a
// filter cannot follow. The program installs the display's functions here at
// start-up; a test installs its own.
#pragma once

#include <cstddef>

struct AnalysisDisplay {
    // Plots a trace again after its points changed (the display's ReplotTrace).
    void (*replot)(const double* y, int count, std::size_t capacity, int firstX, int color,
                   int* handle, int* shown);
    // Moves the CH1, CH2 and math level markers (the display's cursor_generate).
    void (*markers)(int ch1Level, int ch2Level, int mathLevel);
    // Runs a time-base change to `timediv` (the display's Base_shift).
    void (*timeBase)(int timediv);
    // The last accepted time-base change: requested code minus ch1sts.timediv
    // (the display's base_delta).
    int (*timeBaseDelta)();
};

// Installs `display`; an entry left null is skipped (a null timeBaseDelta
// reads as 0).
void analysis_SetDisplay(const AnalysisDisplay& display);
// What is installed now.
const AnalysisDisplay& analysis_Display();

// The analysis calls the display through these. Each runs its installed
// entry; an empty one is skipped, with a warning the first time after each
// analysis_SetDisplay.
void analysis_Replot(const double* y, int count, std::size_t capacity, int firstX, int color,
                     int* handle, int* shown);
void analysis_MoveMarkers(int ch1Level, int ch2Level, int mathLevel);
void analysis_TimeBase(int timediv);
int analysis_TimeBaseDelta();
