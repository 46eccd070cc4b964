// SPDX-License-Identifier: MIT
// Blocking delays. Delay blocks the calling thread and processes no events.
// Tests replace the clock so that no test sleeps.
#pragma once

// Blocks for `seconds` (fractions allowed; <= 0 returns at once).
void Delay(double seconds);

// Monotonic time in seconds since an arbitrary origin, from the same clock.
double Timer();

// Test seam: while a hook is set, Delay calls it instead of sleeping and
// Timer returns the hook's virtual time. Pass nullptrs to restore the real clock.
using DelayHookFn = void (*)(double seconds);
using TimeHookFn = double (*)();
void SetClockHooks(DelayHookFn delayHook, TimeHookFn timeHook);
