// SPDX-License-Identifier: MIT
// A scripted instrument on loopback for the LAN tests: a UDP socket on
// 127.0.0.1 (and a second one on 127.0.0.2 standing for another host) that
// answers each request datagram from a thread, as the handler says.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linktest {

struct Datagram {
    std::string bytes;
    bool fromOtherHost = false; // sent from 127.0.0.2 instead of 127.0.0.1
};

class UdpPeer {
public:
    using Handler = std::function<std::vector<Datagram>(const std::string& request, int index)>;

    UdpPeer();
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool ok() const { return main_ >= 0 && other_ >= 0; }
    int port() const { return port_; }

    // Starts answering: `handler` gets each request and its 0-based number.
    void start(Handler handler);
    // Requests received so far, in order.
    std::vector<std::string> requests();
    // Waits until every datagram that has reached the peer has been answered.
    void waitQuiet();
    // Sends a datagram to 127.0.0.1:`port` at once, from the test's thread.
    void sendTo(int port, const Datagram& d);

private:
    void run();

    int main_ = -1;
    int other_ = -1;
    int port_ = 0;
    Handler handler_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> busy_{0};
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The 66-byte reply datagram of packet p of `block`.
std::string lanPacket(const std::string& block, int p);

} // namespace linktest
