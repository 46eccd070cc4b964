// SPDX-License-Identifier: MIT
// UDP socket layer over POSIX sockets: open and bind, send to a dotted-quad
// address, receive with a monotonic deadline and the sender check, close.
#include "link/Udp.h"

#include "platform/delay.h"
#include "platform/log.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#define LOG_PREFIX "udp"

namespace {

// Peer of each open socket: the address (network byte order) of the last send
// and whether replies are checked against it (a unicast peer); absent before
// the first send.
struct Peer {
    in_addr_t addr = 0;
    bool unicast = false;
};
std::map<int, Peer> g_peer;
// Sockets opened by this layer and not yet closed.
std::map<int, bool> g_open;
// Receive area large enough for any datagram; only what passes the sender
// check is copied to the caller's buffer.
std::array<unsigned char, 65536> g_rx;

using Clock = std::chrono::steady_clock;

// A descriptor number that this layer did not open (or has closed) may belong
// to any other file by now; no datagram call is made on it.
bool isOurs(int sock) { return sock >= 0 && g_open.count(sock) != 0; }

bool isBroadcastAddr(in_addr_t addr) {
    if (addr == htonl(INADDR_BROADCAST)) {
        return true;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
        if ((it->ifa_flags & IFF_BROADCAST) == 0 || it->ifa_broadaddr == nullptr ||
            it->ifa_broadaddr->sa_family != AF_INET) {
            continue;
        }
        sockaddr_in sin{};
        std::memcpy(&sin, it->ifa_broadaddr, sizeof sin);
        found = sin.sin_addr.s_addr == addr;
    }
    freeifaddrs(list);
    return found;
}

void logDatagram(const char* what, int sock, const unsigned char* data, int len) {
    if (!LogEnabled(LogLevel::Spew)) {
        return;
    }
    char hex[3 * 16 + 4] = "";
    const int shown = len < 16 ? len : 16;
    for (int i = 0; i < shown; ++i) {
        std::snprintf(hex + 3 * i, 4, "%02X ", data[i]);
    }
    log_spew("socket %d: %s %d bytes: %s%s", sock, what, len, hex, len > shown ? "..." : "");
}

} // namespace

int UDPOpen(int port, int* sock) {
    if (sock == nullptr) {
        return EINVAL;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    *sock = fd;
    if (fd < 0) {
        const int err = errno;
        log_err("socket: %s", std::strerror(err));
        return err;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int err = errno;
        log_err("bind to local port %d: %s", port, std::strerror(err));
        close(fd);
        return err;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // A screen image arrives as some 600 datagrams in one burst; the default
    // receive buffer holds fewer than half of them, and a lost one costs the
    // whole block. The kernel caps the request at its rmem_max.
    const int rcvbuf = 1 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) != 0) {
        log_warn("socket %d: receive buffer not enlarged: %s", fd, std::strerror(errno));
    }
    g_open[fd] = true;
    g_peer.erase(fd);
    log_dbg("socket %d bound to local port %d", fd, port);
    return 0;
}

int UDPWrite(int sock, const void* data, int len, const char* addr, int port) {
    if (!isOurs(sock) || data == nullptr || len < 0) {
        log_dbg("send on socket %d refused: not an open socket of this layer", sock);
        return EBADF;
    }
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr.s_addr = inet_addr(addr != nullptr ? addr : "");
    dest.sin_port = htons(static_cast<uint16_t>(port));
    // The broadcast test walks the PC's interfaces: do it only when the peer changes.
    const auto known = g_peer.find(sock);
    if (known == g_peer.end() || known->second.addr != dest.sin_addr.s_addr) {
        g_peer[sock] = Peer{dest.sin_addr.s_addr, !isBroadcastAddr(dest.sin_addr.s_addr)};
    }
    const ssize_t n = sendto(sock, data, static_cast<std::size_t>(len), 0,
                             reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
    if (n < 0) {
        const int err = errno;
        log_dbg("socket %d: send to %s:%d: %s", sock, addr != nullptr ? addr : "", port,
                std::strerror(err));
        return err != 0 ? err : EIO;
    }
    logDatagram("sent", sock, static_cast<const unsigned char*>(data), len);
    return 0;
}

int UDPReadLen(int sock, void* buf, int len, int timeout, int* received) {
    if (received != nullptr) {
        *received = 0;
    }
    if (!isOurs(sock) || buf == nullptr || len < 0) {
        log_dbg("receive on socket %d refused: not an open socket of this layer", sock);
        return EBADF;
    }
    // The receive time-out is set on the socket as well, for any code that
    // reads it; the wait itself is bounded by the deadline below.
    timeval tv{};
    tv.tv_sec = timeout / 1000;
    tv.tv_usec = (timeout % 1000) * 1000;
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    const auto peerIt = g_peer.find(sock);
    const bool checkSender = peerIt != g_peer.end() && peerIt->second.unicast;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd pfd{sock, POLLIN, 0};
        // The window keeps painting while the UI thread waits here.
        const int pr =
            PollPainting(&pfd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (pr < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (pr == 0) {
            return EAGAIN;
        }
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(sock, g_rx.data(), g_rx.size(), MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (checkSender && from.sin_addr.s_addr != peerIt->second.addr) {
            char who[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &from.sin_addr, who, sizeof who);
            log_dbg("socket %d: dropped a %zd-byte datagram from %s", sock, n, who);
            continue;
        }
        const int size = static_cast<int>(n);
        if (received != nullptr) {
            *received = size;
        }
        const int stored = size < len ? size : len;
        const int inArea = stored < static_cast<int>(g_rx.size()) ? stored : static_cast<int>(g_rx.size());
        std::memcpy(buf, g_rx.data(), static_cast<std::size_t>(inArea));
        logDatagram("received", sock, g_rx.data(), inArea);
        return size > len ? EMSGSIZE : 0;
    }
}

int UDPRead(int sock, void* buf, int len, int timeout) {
    return UDPReadLen(sock, buf, len, timeout, nullptr);
}

int UDPDrain(int sock) {
    if (!isOurs(sock)) {
        return 0;
    }
    int dropped = 0;
    for (;;) {
        const ssize_t n = recv(sock, g_rx.data(), g_rx.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        ++dropped;
    }
    if (dropped > 0) {
        log_dbg("socket %d: discarded %d stale datagrams", sock, dropped);
    }
    return dropped;
}

int UDPClose(int sock) {
    if (sock < 0) {
        return 0;
    }
    const auto it = g_open.find(sock);
    if (it == g_open.end()) {
        // Not ours or already closed: the number may belong to another file by now.
        return 0;
    }
    close(sock);
    g_open.erase(it);
    g_peer.erase(sock);
    log_dbg("socket %d closed", sock);
    return 0;
}

bool UDPIsBroadcast(const char* addr) { return isBroadcastAddr(inet_addr(addr != nullptr ? addr : "")); }

void udp_Reset() {
    for (const auto& entry : g_open) {
        close(entry.first);
    }
    g_open.clear();
    g_peer.clear();
}
