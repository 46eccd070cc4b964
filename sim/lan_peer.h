// SPDX-License-Identifier: MIT
// The simulated instrument's LAN port: a UDP peer bound to one exact loopback
// address, answering the LAN handshakes, commands and block reads.
#pragma once

#include "sim/instrument_model.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sockaddr_in;

namespace kelvra::sim {

/// A UDP peer that serves the instrument model on its own thread.
///
/// It binds the exact instrument address (never 0.0.0.0), so that every reply
/// leaves from the address the program sent to, and replies to the source
/// address and port of each request. A second socket on `otherAddress` with
/// the same port stands for another host (the sender-check faults).
class LanPeer {
  public:
    struct Options {
        std::string address = "127.0.0.1";      ///< dotted quad to bind
        std::uint16_t port = 0;                 ///< 0 = an ephemeral port
        std::string otherAddress = "127.0.0.2"; ///< "another host"; "" = none
        /// Pacing of block replies: after every `burst` packets the peer
        /// pauses `burstPause` seconds of real time, so that a reader on
        /// loopback does not lose datagrams to a full receive buffer.
        std::size_t burst = 16;
        double burstPause = 0.001;
    };

    explicit LanPeer(std::shared_ptr<InstrumentModel> model);
    ~LanPeer();
    LanPeer(const LanPeer&) = delete;
    LanPeer& operator=(const LanPeer&) = delete;

    /// Binds the sockets and starts the serving thread.
    /// @retval 0 serving
    /// @retval <0 minus the errno of the failed socket call (e.g. -EADDRINUSE);
    ///         nothing is left open
    int start(const Options& options);
    /// Stops the thread and closes the sockets. Safe to call twice.
    void stop();
    bool running() const { return thread_.joinable(); }

    /// The bound port (host order); 0 before start.
    std::uint16_t port() const { return port_; }
    std::string address() const { return options_.address; }

    /// Sends `datagram` unasked to the last client, from the instrument's
    /// address or from the other host. Used to pre-queue a stale datagram.
    /// @retval 0 sent; -1 no client yet or the send failed
    int sendUnsolicited(const Bytes& datagram, bool fromOtherHost = false);

    /// Waits (really, up to `timeoutSeconds`) until the serving thread has
    /// handled `count` datagrams in all. For tests that need the peer to have
    /// taken a request before they look at the log.
    bool waitHandled(std::size_t count, double timeoutSeconds = 5.0) const;
    std::size_t handled() const { return handled_.load(); }

  private:
    void serve();
    void handle(const Bytes& datagram, const ::sockaddr_in& from);
    void sendBlock(char type, std::size_t n, const ::sockaddr_in& to);
    void sendTo(const Bytes& datagram, const ::sockaddr_in& to, bool fromOtherHost);

    std::shared_ptr<InstrumentModel> model_;
    Options options_;
    std::uint16_t port_ = 0;
    int socket_ = -1;
    int otherSocket_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> handled_{0};
    mutable std::mutex clientMutex_;
    bool haveClient_ = false;
    std::array<unsigned char, 16> lastClient_{}; // a sockaddr_in
    struct Delayed {
        Bytes datagram;
        bool fromOtherHost = false;
    };
    std::vector<Delayed> delayed_;
};

} // namespace kelvra::sim
