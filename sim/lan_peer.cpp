// SPDX-License-Identifier: MIT
// UDP front-end of the simulated instrument: parses "con", "ck", "ctl", "ext",
// "wc" commands and "rd" block reads, and sends the 66-byte reply packets with
// the LAN fault knobs applied.
#include "sim/lan_peer.h"

#include "sim/clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvra::sim {

namespace {

// Large enough for any IPv4 UDP payload, so recvfrom never truncates a datagram.
constexpr std::size_t kMaxDatagram = 65536;
// Block data per reply packet; the two index bytes that follow make each packet 66 bytes long.
constexpr std::size_t kPacketData = 64;

// Formats the sender as "a.b.c.d:port", the form in which handle passes the client to the model's
// lanText.
std::string addressText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// Returns the bound descriptor, or a negated errno for an unparsable address or a failed socket or
// bind; boundPort receives the port from getsockname, which matters when port 0 was asked for.
int bindUdp(const std::string& address, std::uint16_t port, std::uint16_t* boundPort) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        return -EINVAL;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -errno;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        const int e = errno;
        close(fd);
        return -e;
    }
    if (boundPort != nullptr) {
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        *boundPort = ntohs(a.sin_port);
    }
    return fd;
}

// "rd" + five digits + type letter + two NULs; false for anything else.
bool parseReadRequest(const Bytes& d, char* type, std::size_t* n) {
    // For example the ten bytes "rd01024", a type letter and two NULs give n = 1024; any other
    // length, a non-digit, or a missing NUL rejects the datagram.
    if (d.size() != 10 || d[0] != 'r' || d[1] != 'd' || d[8] != 0 || d[9] != 0) {
        return false;
    }
    std::size_t value = 0;
    for (std::size_t i = 2; i < 7; ++i) {
        if (d[i] < '0' || d[i] > '9') {
            return false;
        }
        value = value * 10 + (d[i] - '0');
    }
    *type = static_cast<char>(d[7]);
    *n = value;
    return true;
}

} // namespace

LanPeer::LanPeer(std::shared_ptr<InstrumentModel> model) : model_(std::move(model)) {}

LanPeer::~LanPeer() {
    stop();
}

int LanPeer::start(const Options& options) {
    // Stopping first lets start be called again: the old thread is joined and its sockets are
    // closed before new ones are bound.
    stop();
    options_ = options;
    const int fd = bindUdp(options.address, options.port, &port_);
    if (fd < 0) {
        port_ = 0;
        return fd;
    }
    socket_ = fd;
    if (!options.otherAddress.empty()) {
        // The other host binds the same port number as the main socket; if that fails, only a note
        // is logged and otherSocket_ stays -1, so replies meant to come from it are dropped by
        // sendTo.
        const int other = bindUdp(options.otherAddress, port_, nullptr);
        otherSocket_ = other >= 0 ? other : -1;
        if (other < 0) {
            model_->log(Link::Lan, LogKind::Note, {},
                        "no other host: cannot bind " + options.otherAddress);
        }
    }
    // The eventfd exists only to wake the blocked poll in serve when stop is called.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        const int e = errno;
        stop();
        return -e;
    }
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
    return 0;
}

// Sets stopping_ and signals the eventfd, then joins before closing any descriptor, so serve never
// polls or sends on a closed one.
void LanPeer::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    for (int* fd : {&socket_, &otherSocket_, &wakeFd_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    std::lock_guard lock(clientMutex_);
    haveClient_ = false;
    delayed_.clear();
}

// Sends to the last sender seen by serve; returns -1 if no datagram has arrived yet, if the chosen
// socket is not open, or if fewer bytes went out than asked.
int LanPeer::sendUnsolicited(const Bytes& datagram, bool fromOtherHost) {
    sockaddr_in to{};
    {
        std::lock_guard lock(clientMutex_);
        if (!haveClient_) {
            return -1;
        }
        std::memcpy(&to, lastClient_.data(), sizeof to);
    }
    model_->log(Link::Lan, LogKind::Note, datagram, "unsolicited datagram sent");
    const int fd = fromOtherHost ? otherSocket_ : socket_;
    if (fd < 0) {
        return -1;
    }
    const ssize_t n = sendto(fd, datagram.data(), datagram.size(), 0,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == static_cast<ssize_t>(datagram.size()) ? 0 : -1;
}

// handled_ is raised once for each datagram serve has fully handled, so waiting for count N waits
// until N requests have been processed.
bool LanPeer::waitHandled(std::size_t count, double timeoutSeconds) const {
    return waitForCount(handled_, count, timeoutSeconds);
}

void LanPeer::serve() {
    Bytes buffer(kMaxDatagram);
    while (!stopping_) {
        // Only socket_ is read; otherSocket_ is used only for sending.
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // The wake event is checked before the socket, so a pending datagram is not served once
        // stop has been requested.
        if ((fds[1].revents & POLLIN) != 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            continue;
        }
        {
            // Every received datagram, even one that is later ignored, becomes the target of
            // sendUnsolicited.
            std::lock_guard lock(clientMutex_);
            std::memcpy(lastClient_.data(), &from, sizeof from);
            haveClient_ = true;
        }
        handle(Bytes(buffer.begin(), buffer.begin() + n), from);
        ++handled_;
    }
}

void LanPeer::sendTo(const Bytes& datagram, const sockaddr_in& to, bool fromOtherHost) {
    int fd = socket_;
    if (fromOtherHost) {
        if (otherSocket_ < 0) {
            model_->log(Link::Lan, LogKind::Note, {}, "no other-host socket; reply not sent");
            return;
        }
        fd = otherSocket_;
    }
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
}

// Handles one request in priority order: scripted replies first, then the model's text commands,
// then "wc" commands, then block reads; anything else is only logged.
void LanPeer::handle(const Bytes& datagram, const sockaddr_in& from) {
    // A delayed acknowledgement goes out just before the next request is served.
    std::vector<Delayed> delayed;
    {
        std::lock_guard lock(clientMutex_);
        // Swapped out under the lock and sent outside it; a delayed reply goes to the sender of
        // the current request, not to the sender that caused it.
        delayed.swap(delayed_);
    }
    for (const Delayed& d : delayed) {
        sendTo(d.datagram, from, d.fromOtherHost);
    }

    if (auto scripted = model_->scriptMatch(Link::Lan, datagram)) {
        model_->log(Link::Lan, LogKind::Message, datagram, "scripted");
        for (const Bytes& reply : *scripted) {
            sendTo(reply, from, false);
        }
        return;
    }

    if (auto text = model_->lanText(datagram, addressText(from))) {
        if (text->delayed) {
            std::lock_guard lock(clientMutex_);
            for (const Bytes& d : text->datagrams) {
                delayed_.push_back(Delayed{d, text->fromOtherHost});
            }
            return;
        }
        for (const Bytes& d : text->datagrams) {
            sendTo(d, from, text->fromOtherHost);
        }
        return;
    }

    // A command is exactly five bytes: 'w', 'c', the command byte, and two NULs.
    if (datagram.size() == 5 && datagram[0] == 'w' && datagram[1] == 'c' && datagram[3] == 0 &&
        datagram[4] == 0) {
        model_->command(Link::Lan, datagram[2]);
        return;
    }

    char type = 0;
    std::size_t n = 0;
    if (parseReadRequest(datagram, &type, &n)) {
        model_->log(Link::Lan, LogKind::Message, datagram,
                    std::string("block read '") + type + "' " + std::to_string(n));
        sendBlock(type, n, from);
        return;
    }
    model_->log(Link::Lan, LogKind::Message, datagram, "not understood; ignored");
}

// Splits the block into 64-byte packets, each followed by its index in big-endian order, and
// applies the packet faults from a copy of the LAN faults taken when the read arrives.
void LanPeer::sendBlock(char type, std::size_t n, const sockaddr_in& to) {
    const LanFaults f = model_->lanFaults();
    if (f.blockSilent || f.silentTypes.find(type) != std::string::npos) {
        model_->fault(Link::Lan, "block read left unanswered");
        return;
    }
    const std::optional<Bytes> block = model_->typedBlock(Link::Lan, type, n);
    if (!block) {
        model_->log(Link::Lan, LogKind::Note, {}, std::string("unknown type '") + type + "'");
        return;
    }
    if (f.dropPacket >= 0 || f.duplicatePacket >= 0 || f.reverse || f.badIndexPacket >= 0 ||
        f.shortPacket >= 0 || f.longPacket >= 0 || f.stopAfter >= 0 || f.gapSeconds > 0.0 ||
        f.blockFromOtherHost) {
        model_->fault(Link::Lan, "block read answered with packet faults");
    }
    // Only whole packets are sent; for example n = 1000 gives 15 packets, and the last 40 bytes
    // are not sent.
    const std::size_t k = n / kPacketData;
    std::vector<std::size_t> order;
    // With four packets, --drop-packet 1 and --duplicate-packet 2 give the order 0, 2, 2, 3;
    // --reverse turns that into 3, 2, 2, 0, and --stop-after 2 then keeps 3, 2.
    for (std::size_t p = 0; p < k; ++p) {
        if (static_cast<int>(p) == f.dropPacket) {
            continue;
        }
        order.push_back(p);
        if (static_cast<int>(p) == f.duplicatePacket) {
            order.push_back(p);
        }
    }
    if (f.reverse) {
        std::reverse(order.begin(), order.end());
    }
    if (f.stopAfter >= 0 && order.size() > static_cast<std::size_t>(f.stopAfter)) {
        order.resize(static_cast<std::size_t>(f.stopAfter));
    }
    const std::shared_ptr<SimClock> clock = model_->clock();
    bool first = true;
    std::size_t sent = 0;
    for (const std::size_t p : order) {
        Bytes packet(kPacketData + 2);
        std::copy_n(block->begin() + static_cast<long>(p * kPacketData), kPacketData,
                    packet.begin());
        std::uint16_t index = static_cast<std::uint16_t>(p);
        // Faults are matched on the packet's number, not on its position in the send order, so
        // both copies of a duplicated packet get the same faults.
        if (static_cast<int>(p) == f.badIndexPacket) {
            index = f.badIndexValue;
        }
        // For example packet 258 carries 01 02 in its last two bytes.
        packet[64] = static_cast<std::uint8_t>(index >> 8);
        packet[65] = static_cast<std::uint8_t>(index & 0xFF);
        if (static_cast<int>(p) == f.shortPacket) {
            // The packet is cut after its index is written, so a short length under 66 also
            // removes index bytes.
            packet.resize(f.shortLength);
        }
        if (static_cast<int>(p) == f.longPacket) {
            packet.resize(f.longLength, kFiller);
        }
        // The gap goes between packets, never before the first; it uses the model's clock.
        if (!first) {
            clock->sleepFor(f.gapSeconds);
        }
        first = false;
        // Checked after each gap, so stop ends a block in progress instead of waiting for all of
        // its packets.
        if (stopping_) {
            return;
        }
        sendTo(packet, to, f.blockFromOtherHost);
        if (options_.burst > 0 && ++sent % options_.burst == 0) {
            // Flow control on a transport without it; not a simulated delay.
            std::this_thread::sleep_for(std::chrono::duration<double>(options_.burstPause));
        }
    }
}

} // namespace kelvra::sim
