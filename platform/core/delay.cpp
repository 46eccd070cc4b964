// SPDX-License-Identifier: MIT
// Delay and Timer over the monotonic clock, with hooks that let tests replace
// the clock by a virtual one.
#include "platform/delay.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

std::atomic<DelayHookFn> g_delayHook{nullptr};
std::atomic<TimeHookFn> g_timeHook{nullptr};

using Clock = std::chrono::steady_clock;

const Clock::time_point& origin() {
    static const Clock::time_point start = Clock::now();
    return start;
}

} // namespace

void Delay(double seconds) {
    if (DelayHookFn hook = g_delayHook.load(); hook != nullptr) {
        hook(seconds);
        return;
    }
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
    // sleep_until restarts after a signal, so the whole delay elapses.
    std::this_thread::sleep_until(deadline);
}

double Timer() {
    if (TimeHookFn hook = g_timeHook.load(); hook != nullptr)
        return hook();
    return std::chrono::duration<double>(Clock::now() - origin()).count();
}

void SetClockHooks(DelayHookFn delayHook, TimeHookFn timeHook) {
    g_delayHook.store(delayHook);
    g_timeHook.store(timeHook);
}
