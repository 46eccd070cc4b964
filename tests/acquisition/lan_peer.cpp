// SPDX-License-Identifier: MIT
// Loopback UDP peer that serves typed blocks as numbered 64-byte packets.
#include "lan_peer.h"

#include "link/Udp.h"
#include "link/arm_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

LanPeer::LanPeer() {
    sock_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (sock_ < 0) {
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(sock_);
        sock_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
    timeval tv{};
    // A 20 ms receive timeout makes recvfrom return regularly so run() sees stop_. Without it the
    // destructor's join could wait for a datagram that never comes.
    tv.tv_usec = 20000;
    ::setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Started last, after sock_ and port_ hold their final values.
    thread_ = std::thread([this] { run(); });
}

LanPeer::~LanPeer() {
    // The thread ends within one receive timeout. The socket is closed only after the join, so the
    // thread never uses a closed descriptor.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (sock_ >= 0) {
        ::close(sock_);
    }
}

void LanPeer::serve(char type, Bytes block, std::vector<int> order, std::vector<int> missing) {
    // Integer division: a 704-byte block gives k = 11, and trailing bytes short of 64 get no
    // packet.
    const int k = static_cast<int>(block.size()) / 64;
    if (order.empty()) {
        for (int p = 0; p < k; ++p) {
            order.push_back(p);
        }
    }
    std::vector<Bytes> datagrams;
    for (int p : order) {
        // Every occurrence of a missing index is dropped, including repeats in order.
        if (std::find(missing.begin(), missing.end(), p) == missing.end()) {
            datagrams.push_back(lanPacket(block, p));
        }
    }
    serveDatagrams(type, std::move(datagrams));
}

void LanPeer::serveDatagrams(char type, std::vector<Bytes> datagrams) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A later call for the same type replaces the earlier datagrams.
    answers_[type] = std::move(datagrams);
}

std::vector<std::string> LanPeer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy under the lock because the peer thread appends to requests_ meanwhile.
    return requests_;
}

void LanPeer::run() {
    unsigned char buf[128];
    while (!stop_) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t got =
            ::recvfrom(sock_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // A timeout returns -1, which fails the length test just like a short or foreign datagram,
        // so the loop only rechecks stop_.
        if (got < 10 || buf[0] != 'r' || buf[1] != 'd') {
            continue;
        }
        std::vector<Bytes> reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The first eight bytes are the request text, such as "rd00576B"; byte 7 is the type
            // looked up in answers_.
            requests_.emplace_back(reinterpret_cast<const char*>(buf), 8);
            const auto it = answers_.find(static_cast<char>(buf[7]));
            if (it != answers_.end()) {
                // Copied under the lock so sending runs unlocked while serve may replace the
                // entry. A type with no entry gets no reply.
                reply = it->second;
            }
        }
        // Paced in bursts, as an instrument's network stack sends: a few
        // hundred small datagrams at once overrun a default receive buffer.
        int sent = 0;
        for (const Bytes& d : reply) {
            ::sendto(sock_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            // A 1 ms pause after every 32 datagrams.
            if (++sent % 32 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
}

bool openLanTo(const LanPeer& peer) {
    std::strcpy(armip, "127.0.0.1");
    lan_local_port = 0;
    lan_instrument_port = peer.port();
    // True only when net_open_armService returns 0.
    return net_open_armService(&socketfd) == 0;
}
