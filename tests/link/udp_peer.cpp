// SPDX-License-Identifier: MIT
// Scripted loopback UDP instrument for the LAN tests.
#include "udp_peer.h"

#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linktest {

namespace {

// Returns a UDP socket bound to addr:port, where port 0 lets the system choose; a failed socket or
// bind gives -1, and a failed bind closes the socket first.
int bindLoopback(const char* addr, int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, addr, &sin.sin_addr);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int pendingBytes(int fd) {
    int n = 0;
    // FIONREAD reports the bytes of the datagram queued next, so the result is nonzero while
    // anything waits; a failed ioctl leaves 0.
    ioctl(fd, FIONREAD, &n);
    return n;
}

} // namespace

// Packet p is bytes p*64 to p*64+63 of `block`, padded with NULs to 64, then p in two bytes high
// first: p = 258 appends 0x01, 0x02, 66 bytes in all; p*64 must not pass the block's size, as
// substr throws then.
std::string lanPacket(const std::string& block, int p) {
    std::string d = block.substr(static_cast<std::size_t>(p) * 64, 64);
    d.resize(64, '\0');
    d.push_back(static_cast<char>((p >> 8) & 0xFF));
    d.push_back(static_cast<char>(p & 0xFF));
    return d;
}

UdpPeer::UdpPeer() {
    main_ = bindLoopback("127.0.0.1", 0);
    if (main_ >= 0) {
        sockaddr_in sin{};
        socklen_t len = sizeof sin;
        getsockname(main_, reinterpret_cast<sockaddr*>(&sin), &len);
        port_ = ntohs(sin.sin_port);
        // The other socket takes the same port when it can, so its datagrams differ from the main
        // one's only by address; failing that any port, and ok() reports either socket missing.
        other_ = bindLoopback("127.0.0.2", port_);
        if (other_ < 0) {
            other_ = bindLoopback("127.0.0.2", 0);
        }
    }
}

UdpPeer::~UdpPeer() {
    // run polls in 20 ms steps, so it sees stop_ within that time; the sockets close only after
    // the join, when no thread uses them.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (main_ >= 0) {
        close(main_);
    }
    if (other_ >= 0) {
        close(other_);
    }
}

// To be called at most once: assigning a new thread over a joinable one terminates the program.
void UdpPeer::start(Handler handler) {
    handler_ = std::move(handler);
    thread_ = std::thread([this] { run(); });
}

std::vector<std::string> UdpPeer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void UdpPeer::waitQuiet() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        // busy_ is set before recvfrom takes the datagram, so a request is always seen either as
        // queued bytes or as busy; after 5 s the wait returns without reporting.
        if (busy_ == 0 && pendingBytes(main_) == 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void UdpPeer::sendTo(int port, const Datagram& d) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // The send's result is not checked.
    sendto(d.fromOtherHost ? other_ : main_, d.bytes.data(), d.bytes.size(), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void UdpPeer::run() {
    char buf[65536];
    int index = 0;
    while (!stop_) {
        pollfd pfd{main_, POLLIN, 0};
        // The 20 ms timeout lets the loop check stop_ even when no request arrives.
        if (poll(&pfd, 1, 20) <= 0) {
            continue;
        }
        busy_ = 1;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(main_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            busy_ = 0;
            continue;
        }
        const std::string request(buf, static_cast<std::size_t>(n));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        // index counts only the datagrams actually received; without a handler the request is
        // still recorded but gets no reply.
        const std::vector<Datagram> replies = handler_ ? handler_(request, index++) : std::vector<Datagram>{};
        int sent = 0;
        for (const Datagram& d : replies) {
            sendto(d.fromOtherHost ? other_ : main_, d.bytes.data(), d.bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&from), len);
            // Keep a long block within the receiver's socket buffer.
            if (++sent % 16 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        busy_ = 0;
    }
}

} // namespace linktest
