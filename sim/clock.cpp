// SPDX-License-Identifier: MIT
// Real and virtual clocks of the simulated instrument.
#include "sim/clock.h"

#include <chrono>
#include <thread>

namespace kelvra::sim {

// Gives the simulator two time sources, a real one on the steady clock and a virtual one whose
// sleeps only add to an atomic counter, plus waitForCount, which polls a counter against a real
// deadline.
double RealClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::sleepFor(double seconds) {
    if (seconds <= 0.0) {
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void VirtualClock::sleepFor(double seconds) {
    if (seconds <= 0.0) {
        return;
    }
    // A lock-free add: a failed compare_exchange_weak reloads expected, so concurrent sleeps each
    // add their full amount and none is lost.
    double expected = nowSeconds_.load();
    while (!nowSeconds_.compare_exchange_weak(expected, expected + seconds)) {
    }
}

std::shared_ptr<SimClock> makeRealClock() {
    return std::make_shared<RealClock>();
}

bool waitForCount(const std::atomic<std::size_t>& counter, std::size_t count,
                  double timeoutSeconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (counter.load() < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Yields rather than sleeps, so the deadline and the counter are checked often.
        std::this_thread::yield();
    }
    return true;
}

} // namespace kelvra::sim
