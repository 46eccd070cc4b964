// SPDX-License-Identifier: MIT
// Blocking delays and waits. Delay blocks the calling thread; while the UI
// layer has installed its paint hook, Kelvra's own waits (Delay and the
// descriptor waits of PollPainting) let the window paint and answer the window
// system about every 30 ms. Tests replace the clock so that no test sleeps.
#pragma once

#include <poll.h>

// Blocks for `seconds` (fractions allowed; <= 0 returns at once).
void Delay(double seconds);

// Monotonic time in seconds since an arbitrary origin, from the same clock.
double Timer();

// Test seam: while a hook is set, Delay calls it instead of sleeping and
// Timer returns the hook's virtual time. A wait that paints (below) hands the
// hook its time a period at a time and paints at the same points as on the
// real clock, and PollPainting looks at its descriptors without blocking at
// each point. Pass nullptrs to restore the real clock.
using DelayHookFn = void (*)(double seconds);
using TimeHookFn = double (*)();
void SetClockHooks(DelayHookFn delayHook, TimeHookFn timeHook);

// --- Waiting with the window alive -----------------------------------------
//
// The UI layer installs a paint hook that paints what changed and answers the
// window system, and does nothing else: it takes no user input and runs no
// callback, tick or deferred deletion. Delay and PollPainting call it on the
// thread that installed it, first WAIT_PAINT_PERIOD seconds into a wait and
// then every WAIT_PAINT_PERIOD seconds, so a wait shorter than that never
// calls it. Waits inside libraries (GPIB's ibrd, Brimlink's bulk reads) do not
// call it. nullptr removes the hook.
inline constexpr double WAIT_PAINT_PERIOD = 0.03;
using PaintHookFn = void (*)();
void SetPaintHook(PaintHookFn hook);

// poll(2) that calls the paint hook while it waits: the same arguments and
// result, a negative timeoutMs waiting without limit.
int PollPainting(struct pollfd* fds, nfds_t nfds, int timeoutMs);
