// SPDX-License-Identifier: MIT
// The simulated instrument's RS-232 port: the master side of a pseudo-terminal
// pair in raw mode; the program opens the slave as its COM port.
#pragma once

#include "sim/instrument_model.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace kelvra::sim {

/// A pseudo-terminal peer that serves the instrument model on its own thread.
///
/// The peer keeps the master and also holds the slave open itself without
/// ever reading it, so that the master sees no hang-up while the program
/// closes and re-opens the port between transfers. Both sides are raw: every
/// byte value passes unchanged, in both directions. Requests are single bytes;
/// nothing is ever echoed.
class SerialPeer {
  public:
    explicit SerialPeer(std::shared_ptr<InstrumentModel> model);
    ~SerialPeer();
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    /// Creates the pair and starts the serving thread.
    /// @retval 0 serving; slavePath() names the device
    /// @retval <0 minus the errno of the failed call
    int start();
    /// Stops the thread and closes both sides. Safe to call twice.
    void stop();
    bool running() const { return thread_.joinable(); }

    /// The slave device path, e.g. "/dev/pts/7"; "" before start.
    std::string slavePath() const { return slavePath_; }

    /// Takes an exclusive flock on the slave path, as another program holding
    /// the port would (the port-busy fault).
    /// @retval 0 held; <0 minus errno
    int holdLock();
    /// Drops the lock of holdLock.
    void releaseLock();

    /// Waits (really, up to `timeoutSeconds`) until `count` request bytes have
    /// been handled in all.
    bool waitHandled(std::size_t count, double timeoutSeconds = 5.0) const;
    std::size_t handled() const { return handled_.load(); }

  private:
    void serve();
    void handleByte(std::uint8_t byte);
    /// Writes all of `data`, in chunks with gaps when asked; false when stopping.
    bool writeAll(const Bytes& data, std::size_t chunk, double gapSeconds);

    std::shared_ptr<InstrumentModel> model_;
    int master_ = -1;
    int slaveHold_ = -1;
    int lockFd_ = -1;
    int wakeFd_ = -1;
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> handled_{0};
};

} // namespace kelvra::sim
