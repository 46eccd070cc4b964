// SPDX-License-Identifier: MIT
// Time source of the simulated instrument: the real monotonic clock for the
// demo, and a virtual clock for tests, which advances instead of sleeping.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace kelvra::sim {

/// Where the simulator takes its time from.
///
/// Every wait of the simulator (a trickle gap, a delayed reply, the virtual
/// time-out of an empty GPIB read) goes through `sleepFor`, so that a test
/// that injects a `VirtualClock` never sleeps.
class SimClock {
  public:
    virtual ~SimClock() = default;
    /// Seconds since an arbitrary origin.
    virtual double now() const = 0;
    /// Waits `seconds` (<= 0 returns at once). Thread-safe.
    virtual void sleepFor(double seconds) = 0;
};

/// The steady clock; `sleepFor` really sleeps.
class RealClock final : public SimClock {
  public:
    double now() const override;
    void sleepFor(double seconds) override;
};

/// A clock that only moves when told to: `sleepFor` advances it at once.
class VirtualClock final : public SimClock {
  public:
    double now() const override { return nowSeconds_.load(); }
    void sleepFor(double seconds) override;
    /// Moves the clock forward by `seconds` (ignored when <= 0).
    void advance(double seconds) { sleepFor(seconds); }

  private:
    std::atomic<double> nowSeconds_{0.0};
};

/// A shared real clock, the default of every model.
std::shared_ptr<SimClock> makeRealClock();

/// Waits on the real clock, without sleeping, until `counter` reaches `count`.
/// A front-end's served-request counter is what tests wait on.
/// @param timeoutSeconds real seconds to wait at most
/// @retval true the count was reached; false the time ran out first
bool waitForCount(const std::atomic<std::size_t>& counter, std::size_t count,
                  double timeoutSeconds);

} // namespace kelvra::sim
