// SPDX-License-Identifier: MIT
// Delay and Timer over the monotonic clock, with hooks that let tests replace
// the clock by a virtual one, and the waits that let the window paint.
#include "platform/delay.h"

#include <algorithm>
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

// The paint hook and the thread it belongs to. The time of the last paint
// and the re-entry guard are only touched on that thread.
std::atomic<PaintHookFn> g_paintHook{nullptr};
std::atomic<std::thread::id> g_paintThread{};
Clock::time_point g_lastPaint{};
bool g_painting = false;

const Clock::duration kPaintPeriod = std::chrono::duration_cast<Clock::duration>(
    std::chrono::duration<double>(WAIT_PAINT_PERIOD));

PaintHookFn paintHookHere() {
    PaintHookFn hook = g_paintHook.load();
    if (hook == nullptr || g_painting || g_paintThread.load() != std::this_thread::get_id())
        return nullptr;
    return hook;
}

// When the wait that began at `start` paints next: a period into the wait,
// and a period after the last paint of any wait, so that back-to-back short
// waits keep the cadence.
Clock::time_point nextPaint(Clock::time_point start) {
    return std::max(start, g_lastPaint) + kPaintPeriod;
}

void paint(PaintHookFn hook) {
    g_painting = true;
    hook();
    g_painting = false;
    g_lastPaint = Clock::now();
}

// A wait on a test's virtual clock: the delay hook stands for the time that
// passes. The paint hook runs at the points of the wait where it runs on the
// real clock, a period in and then every period, counted from the time
// handed to the hook, so a clock that does not move still ends the wait.
// It stops early as soon as `ready` says so.
template <typename Ready>
void virtualWait(DelayHookFn delay, PaintHookFn hook, double seconds, Ready ready) {
    double waited = 0;
    for (; seconds - waited > WAIT_PAINT_PERIOD; waited += WAIT_PAINT_PERIOD) {
        if (ready())
            return;
        delay(WAIT_PAINT_PERIOD);
        paint(hook);
    }
    if (!ready())
        delay(seconds - waited);
}

} // namespace

void Delay(double seconds) {
    if (DelayHookFn hook = g_delayHook.load(); hook != nullptr) {
        PaintHookFn paintHook = paintHookHere();
        if (paintHook == nullptr || !(seconds > 0) || !std::isfinite(seconds))
            hook(seconds);
        else
            virtualWait(hook, paintHook, seconds, [] { return false; });
        return;
    }
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // sleep_until restarts after a signal, so the whole delay elapses.
    if (PaintHookFn hook = paintHookHere(); hook != nullptr) {
        for (auto due = nextPaint(start); due < deadline; due = nextPaint(start)) {
            std::this_thread::sleep_until(due);
            paint(hook);
        }
    }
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

void SetPaintHook(PaintHookFn hook) {
    g_paintThread.store(std::this_thread::get_id());
    g_paintHook.store(hook);
}

int PollPainting(struct pollfd* fds, nfds_t nfds, int timeoutMs) {
    PaintHookFn hook = paintHookHere();
    if (hook == nullptr || timeoutMs == 0)
        return poll(fds, nfds, timeoutMs);
    if (DelayHookFn delay = g_delayHook.load(); delay != nullptr && timeoutMs > 0) {
        // On a virtual clock the descriptors are looked at without blocking
        // at each point of the wait.
        int ready = 0;
        virtualWait(delay, hook, timeoutMs / 1000.0, [&] {
            ready = poll(fds, nfds, 0);
            return ready != 0;
        });
        return ready != 0 ? ready : poll(fds, nfds, 0);
    }
    const auto start = Clock::now();
    const auto deadline =
        timeoutMs < 0 ? Clock::time_point::max() : start + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto due = nextPaint(start);
        const bool paintFirst = due < deadline;
        const auto until = paintFirst ? due : deadline;
        const auto left = until - Clock::now();
        // Rounded up, so that a poll that times out has reached `until`.
        const int ms = left <= Clock::duration::zero()
                           ? 0
                           : static_cast<int>(
                                 std::chrono::ceil<std::chrono::milliseconds>(left).count());
        const int ready = poll(fds, nfds, ms);
        if (ready != 0)
            return ready;
        if (!paintFirst)
            return 0;
        paint(hook);
    }
}
