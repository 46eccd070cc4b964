// SPDX-License-Identifier: MIT
// The LAN peer over real UDP on loopback: handshakes, commands, block reads
// in 66-byte packets, the packet faults, and the sender address of replies.
#include "sim/lan_peer.h"

#include "link/link_settings.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

using namespace kelvra::sim;

// One received UDP payload with the sender's IPv4 address as dotted text. The port is not kept, so
// tests can compare only which host a reply came from.
struct Datagram {
    Bytes bytes;
    std::string from;
};

// A plain UDP client standing in for the program's socket.
class Client {
  public:
    explicit Client(const char* address = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Asks for a 1,048,576-byte receive buffer (1 << 20) so that a burst of 66-byte packets,
        // such as the 601 of a screen image, can queue while the test is not reading.
        int size = 1 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~Client() { close(fd_); }
    void send(const Bytes& b, std::uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Datagrams until `quietMs` pass without one.
    std::vector<Datagram> receive(int quietMs) {
        std::vector<Datagram> out;
        for (;;) {
            // Each poll waits the full window again, so the total wait grows with the number of
            // datagrams. Only a whole quiet window, or a poll error (which also returns at most
            // zero), ends the collection.
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, quietMs) <= 0) {
                return out;
            }
            // A payload longer than 2048 bytes would be cut to the buffer; the datagrams these
            // tests expect are far shorter.
            std::uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // The sender's port is dropped and only the dotted address text is kept.
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            out.push_back({Bytes(buf, buf + n), text});
        }
    }

  private:
    int fd_ = -1;
};

// Copies exactly n bytes, so text("con", 4) carries the terminating NUL as its fourth byte, and
// text("con", 3) would not.
Bytes text(const char* t, std::size_t n) {
    return Bytes(t, t + n);
}

// Builds the 10-byte block read: "rd", the length in five zero-padded digits, the type letter,
// then two zero bytes. readRequest(576, 'B') gives r d 0 0 5 7 6 B 00 00, the bytes the script
// test expects in hex. Only the first eight formatted characters are kept, so the letter lands at
// byte 7 only while n fits in five digits.
Bytes readRequest(std::size_t n, char type) {
    char t[11];
    std::snprintf(t, sizeof t, "rd%05zu%c", n, type);
    Bytes b(t, t + 8);
    b.push_back(0);
    b.push_back(0);
    return b;
}

// Rebuilds a block from 66-byte packets, as a reader that trusts the indexes.
Bytes assemble(const std::vector<Datagram>& packets, std::size_t n) {
    // The block starts zeroed, so a dropped packet leaves 64 zero bytes. Each packet's big-endian
    // index in bytes 64 and 65 picks where its first 64 bytes go: index 3 fills bytes 192 to 255.
    // A later packet with the same index overwrites the earlier one.
    Bytes block(n, 0);
    for (const Datagram& d : packets) {
        const std::size_t p = (d.bytes[64] << 8) | d.bytes[65];
        std::copy_n(d.bytes.begin(), 64, block.begin() + static_cast<long>(p * 64));
    }
    return block;
}

// Each test gets its own virtual clock, model and peer. The peer starts with default options on a
// port it reports through port(), and client_ is already constructed, with the fixture, before
// SetUp runs.
class SimLanPeerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_ = std::make_shared<VirtualClock>();
        model_ = std::make_shared<InstrumentModel>(clock_);
        peer_ = std::make_unique<LanPeer>(model_);
        // start returns zero on success; the busy-port test shows that it returns a negated errno
        // on failure.
        ASSERT_EQ(peer_->start(LanPeer::Options{}), 0);
        ASSERT_NE(peer_->port(), 0);
    }
    void TearDown() override { peer_->stop(); }

    // Sends one request and collects what the peer sent back, reading while
    // the peer sends (a long block would overflow the socket buffer
    // otherwise). The peer has sent every reply once it counts the request
    // as handled; then 30 ms without a datagram end the collection.
    std::vector<Datagram> exchange(Client& client, const Bytes& request) {
        client.send(request, peer_->port());
        // sent_ counts every request sent through exchange, from any client, because handled()
        // counts every request the peer has handled. A request sent with Client::send directly
        // would leave the two counts out of step.
        ++sent_;
        std::vector<Datagram> out;
        // The five-second deadline turns a peer that never handles the request into a test failure
        // rather than a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            // done is read before the receive, so datagrams that arrive during the last wait are
            // still collected. The loop returns only after a pass that began with the request
            // handled and brought nothing. Until then it polls in 2 ms windows, so the socket is
            // drained while the peer sends.
            const bool done = peer_->handled() >= sent_;
            const std::vector<Datagram> more = client.receive(done ? 30 : 2);
            out.insert(out.end(), more.begin(), more.end());
            if (done && more.empty()) {
                return out;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the peer did not handle the request";
                return out;
            }
        }
    }
    // Cumulative over the whole test and compared with the peer's running count from handled().
    std::size_t sent_ = 0;

    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<InstrumentModel> model_;
    std::unique_ptr<LanPeer> peer_;
    Client client_;
};

// The 576-byte read comes as 576 / 64 = 9 packets of 66 bytes, in order, with indexes 0 to 8 and a
// zero high index byte.
TEST_F(SimLanPeerTest, ConnectCheckAndFrameReadGiveTheDocumentedDatagrams) {
    auto replies = exchange(client_, text("con", 4));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, text(LAN_CONNECT_ACK, 6));
    EXPECT_EQ(replies[0].from, "127.0.0.1");

    replies = exchange(client_, text("ck", 3));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, text("Yes", 4));

    replies = exchange(client_, readRequest(576, 'B'));
    ASSERT_EQ(replies.size(), 9u);
    for (std::size_t p = 0; p < replies.size(); ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(replies[p].bytes.size(), 66u);
        EXPECT_EQ(replies[p].bytes[64], 0);
        EXPECT_EQ(replies[p].bytes[65], p);
    }
    // The reassembled block must equal the model's own encoding of a 576-byte frame.
    EXPECT_EQ(assemble(replies, 576), model_->frame(576));

    // The log holds the three requests, in order, as received.
    std::vector<Bytes> received;
    // Only Message entries are kept; the log may also hold other kinds of entry for the same
    // exchanges.
    for (const LogEntry& e : model_->logEntries(Link::Lan)) {
        if (e.kind == LogKind::Message) {
            received.push_back(e.bytes);
        }
    }
    EXPECT_EQ(received, (std::vector<Bytes>{text("con", 4), text("ck", 3), readRequest(576, 'B')}));
}

// Each length is a multiple of 64, so it arrives as n / 64 packets. 'A' comes as 81 packets, and
// 'C' (38464 bytes) as 601 with its 0xAA 0x66 marker at byte 38400. The other types carry 0xAA
// 0x55 at byte 0.
TEST_F(SimLanPeerTest, EveryBlockTypeComesInItsLength) {
    struct Row {
        char type;
        std::size_t n;
        std::size_t markerAt;
        std::uint8_t second;
    } rows[] = {
        {'A', 81 * 64, 0, 0x55}, {'B', 576, 0, 0x55}, {'C', 38464, 38400, 0x66},
        {'D', 256, 0, 0x55},     {'E', 256, 0, 0x55},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        const auto replies = exchange(client_, readRequest(r.n, r.type));
        ASSERT_EQ(replies.size(), r.n / 64);
        const Bytes block = assemble(replies, r.n);
        EXPECT_EQ(block[r.markerAt], 0xAA);
        EXPECT_EQ(block[r.markerAt + 1], r.second);
    }
    // exchange still waits until the peer counts the request as handled before it accepts the
    // silence.
    EXPECT_TRUE(exchange(client_, readRequest(576, 'Q')).empty())
        << "an unknown type letter is not answered";
}

TEST_F(SimLanPeerTest, CommandsAreLoggedAndAnsweredWithSilence) {
    // Each command is "wc", the code and two zero bytes, and none is answered. 0xF0 enters remote
    // mode and 0xF1 leaves it, so remote() is false again at the end.
    for (const std::uint8_t code : {0x2C, 0xF0, 0x0C, 0xF1}) {
        EXPECT_TRUE(exchange(client_, Bytes{'w', 'c', code, 0, 0}).empty());
    }
    EXPECT_EQ(model_->commandBytes(Link::Lan), (Bytes{0x2C, 0xF0, 0x0C, 0xF1}));
    EXPECT_FALSE(model_->remote());
}

// Every row reads the same 576-byte block of nine packets under one fault setting.
TEST_F(SimLanPeerTest, PacketFaultsShapeTheReply) {
    struct Row {
        const char* why;
        LanFaults faults;
        std::vector<std::size_t> sizes; // datagram sizes expected, in order
        std::vector<std::uint16_t> idx; // their packet indexes (for 66-byte ones)
    };
    // Starts from a default LanFaults and lets the row's lambda set only its own fields. The
    // parameter is auto so that each row's distinct lambda type is accepted.
    auto with = [](auto set) {
        LanFaults f;
        set(f);
        return f;
    };
    // S is the normal packet size: 64 data bytes plus the two index bytes.
    const std::size_t S = 66;
    const Row rows[] = {
        {"drop 3",
         with([](LanFaults& f) { f.dropPacket = 3; }),
         {S, S, S, S, S, S, S, S},
         {0, 1, 2, 4, 5, 6, 7, 8}},
        {"duplicate 0",
         with([](LanFaults& f) { f.duplicatePacket = 0; }),
         {S, S, S, S, S, S, S, S, S, S},
         {0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"duplicate 0 in place of missing 8",
         with([](LanFaults& f) {
             // The duplicate of packet 0 takes the dropped packet's place, so nine datagrams still
             // arrive but index 8 never does.
             f.duplicatePacket = 0;
             f.dropPacket = 8;
         }),
         {S, S, S, S, S, S, S, S, S},
         {0, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"reverse",
         with([](LanFaults& f) { f.reverse = true; }),
         {S, S, S, S, S, S, S, S, S},
         {8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"index 0xFFFF on packet 2",
         with([](LanFaults& f) { f.badIndexPacket = 2; }),
         {S, S, S, S, S, S, S, S, S},
         {0, 1, 0xFFFF, 3, 4, 5, 6, 7, 8}},
        {"index 9 (= k) on packet 8",
         with([](LanFaults& f) {
             // 9 equals the block's packet count, one past the last valid index, 8.
             f.badIndexPacket = 8;
             f.badIndexValue = 9;
         }),
         {S, S, S, S, S, S, S, S, S},
         {0, 1, 2, 3, 4, 5, 6, 7, 9}},
        {"short packet 1",
         with([](LanFaults& f) { f.shortPacket = 1; }),
         {S, 10, S, S, S, S, S, S, S},
         {0, 0, 2, 3, 4, 5, 6, 7, 8}},
        {"long packet 1",
         with([](LanFaults& f) { f.longPacket = 1; }),
         {S, 70, S, S, S, S, S, S, S},
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"stop after 8 of 9",
         with([](LanFaults& f) { f.stopAfter = 8; }),
         {S, S, S, S, S, S, S, S},
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"silent block", with([](LanFaults& f) { f.blockSilent = true; }), {}, {}},
        {"silent for 'B' only", with([](LanFaults& f) { f.silentTypes = "B"; }), {}, {}},
        {"gaps on the virtual clock",
         with([](LanFaults& f) { f.gapSeconds = 0.5; }),
         {S, S, S, S, S, S, S, S, S},
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Each row's faults start from defaults, so nothing set in the previous row is set again
        // here.
        model_->setLanFaults(r.faults);
        // before is read per row, so only this row's movement of the virtual clock is measured.
        const double before = clock_->now();
        const auto replies = exchange(client_, readRequest(576, 'B'));
        ASSERT_EQ(replies.size(), r.sizes.size());
        for (std::size_t i = 0; i < replies.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(replies[i].bytes.size(), r.sizes[i]);
            // Only full 66-byte datagrams have their index compared. The 10-byte and 70-byte
            // packets leave their idx entries unchecked.
            if (r.sizes[i] == S) {
                EXPECT_EQ((replies[i].bytes[64] << 8) | replies[i].bytes[65], r.idx[i]);
            }
        }
        // Nine packets leave eight gaps, so 0.5 s gaps advance the virtual clock by 4 s. Every
        // other row has a zero gap and expects no movement.
        EXPECT_DOUBLE_EQ(clock_->now() - before, r.faults.gapSeconds * 8);
    }
}

TEST_F(SimLanPeerTest, RepliesComeFromTheOtherHostWhenAsked) {
    LanFaults f;
    f.blockFromOtherHost = true;
    f.conAckFromOtherHost = true;
    model_->setLanFaults(f);
    auto replies = exchange(client_, text("con", 4));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].from, "127.0.0.2");
    replies = exchange(client_, readRequest(256, 'D'));
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[3].from, "127.0.0.2");
}

// The held-back acknowledgement goes out ahead of the "Yes" reply to the next request, so both
// arrive in one exchange, in that order.
TEST_F(SimLanPeerTest, DelayedAckArrivesWithTheNextRequest) {
    LanFaults f;
    f.conAckDelayed = true;
    model_->setLanFaults(f);
    EXPECT_TRUE(exchange(client_, text("con", 4)).empty());
    const auto replies = exchange(client_, text("ck", 3));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].bytes, text(LAN_CONNECT_ACK, 6));
    EXPECT_EQ(replies[1].bytes, text("Yes", 4));
}

TEST_F(SimLanPeerTest, StaleDatagramGoesToTheLastClient) {
    // Returns -1 while no client has sent anything; after "ck" the peer knows an address and sends
    // there.
    EXPECT_EQ(peer_->sendUnsolicited(text("stale", 5)), -1) << "no client yet";
    ASSERT_EQ(exchange(client_, text("ck", 3)).size(), 1u);
    ASSERT_EQ(peer_->sendUnsolicited(Bytes(66, 0x11)), 0);
    // receive is called directly because no request was sent, and sent_ must not grow.
    const auto replies = client_.receive(30);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].bytes, Bytes(66, 0x11));
}

TEST_F(SimLanPeerTest, SecondClientIsRefusedTheControlRight) {
    Client other("127.0.0.3");
    ASSERT_EQ(exchange(client_, text("ctl", 4)).size(), 1u);
    EXPECT_TRUE(exchange(other, text("ctl", 4)).empty());
    const auto released = exchange(client_, text("ext", 4));
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].bytes, text(CONTROL_RELEASE_ACK, 6));
    EXPECT_EQ(exchange(other, text("ctl", 4)).size(), 1u);
}

// 38464 bytes make 601 packets. Index 600 carries bytes 38400 onward, where the image's three
// trailer bytes sit.
TEST_F(SimLanPeerTest, ScreenImageArrivesWholeWithItsTrailerInPacket600) {
    const auto replies = exchange(client_, readRequest(38464, 'C'));
    ASSERT_EQ(replies.size(), 601u);
    const Datagram& last = replies.back();
    EXPECT_EQ((last.bytes[64] << 8) | last.bytes[65], 600);
    EXPECT_EQ(last.bytes[0], 0xAA);
    EXPECT_EQ(last.bytes[1], 0x66);
    EXPECT_EQ(last.bytes[2], 0x55);
}

// The script has two steps, and the first answers "con" with two datagrams of its own. The second
// expects the 576-byte 'B' read, so a 256-byte 'D' read mismatches: it gets no reply, and the
// error text shows both requests as hex, the ten bytes readRequest builds.
TEST_F(SimLanPeerTest, ScriptedExchangeAnswersWhatTheScriptSaysAndReportsAStrayRequest) {
    model_->setScript({{Link::Lan, text("con", 4), {text("ABCDE", 6), text("xy", 2)}},
                       {Link::Lan, readRequest(576, 'B'), {}}});
    auto replies = exchange(client_, text("con", 4));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].bytes, text("ABCDE", 6));
    EXPECT_EQ(replies[1].bytes, text("xy", 2));
    EXPECT_TRUE(exchange(client_, readRequest(256, 'D')).empty())
        << "a stray request is not served";
    EXPECT_EQ(model_->scriptErrors(), "step 2:\n  expected LAN 72 64 30 30 35 37 36 42 00 00\n"
                                      "  actual   LAN 72 64 30 30 32 35 36 44 00 00\n");
}

// Two peers share one model. The second asks for the first one's port and must fail with the
// negated errno and not be left running.
TEST(SimLanPeerStart, BusyPortIsReported) {
    auto model = std::make_shared<InstrumentModel>(std::make_shared<VirtualClock>());
    LanPeer first(model);
    ASSERT_EQ(first.start(LanPeer::Options{}), 0);
    LanPeer second(model);
    LanPeer::Options o;
    o.port = first.port();
    EXPECT_EQ(second.start(o), -EADDRINUSE);
    EXPECT_FALSE(second.running());
}

} // namespace
