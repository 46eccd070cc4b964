// SPDX-License-Identifier: MIT
// LAN link against a scripted instrument on loopback: the UDP layer, the
// request encodings, block assembly under every packet fault, and the open
// and close handshakes with their messages, switches and lamps.
#include "link/Udp.h"
#include "link/arm_net.h"
#include "link/link_settings.h"
#include "link_fixture.h"
#include "udp_peer.h"

#include "platform/delay.h"

#include <chrono>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linktest {
namespace {

// The clock hooks are plain functions without context, so the current peer and the recorded pauses
// live in globals.
UdpPeer* g_peer = nullptr;
std::vector<double> g_delays;

// Delays return at once, after the peer has answered what it has received,
// so that a reply is already queued when the handshake reads.
void peerDelay(double seconds) {
    // Recorded so tests can compare the pauses; for example, the open handshake starts with 0.2 s.
    g_delays.push_back(seconds);
    if (g_peer != nullptr) {
        g_peer->waitQuiet();
    }
}
// Time hook installed with peerDelay; it always reports 0.
double zeroTime() { return 0; }

// Builds bytes from ints, so wire encodings with zeros and high bytes can be written out; {0x77,
// 0x63, 0xF0, 0, 0} stays five bytes long.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

// A block of n bytes with the frame marker and a recognisable pattern.
std::string makeBlock(int n, char type = 'B') {
    // Byte i is (7i + 3) mod 256, so neighbouring bytes differ and a misplaced packet shows up;
    // byte 1, for example, is 10. Type 'C' needs n of at least 38402, since its marker is written
    // at 38400 and 38401.
    std::string b(static_cast<std::size_t>(n), '\0');
    for (int i = 0; i < n; ++i) {
        b[static_cast<std::size_t>(i)] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    if (type == 'C') {
        b[38400] = static_cast<char>(0xAA);
        b[38401] = static_cast<char>(0x66);
    } else {
        b[0] = static_cast<char>(0xAA);
        b[1] = static_cast<char>(0x55);
    }
    return b;
}

// One 66-byte packet per whole 64 bytes of the block; 576 bytes gives packets 0 to 8, and 38464
// gives 601. A tail shorter than 64 bytes would be dropped.
std::vector<Datagram> allPackets(const std::string& block) {
    std::vector<Datagram> out;
    for (int p = 0; p < static_cast<int>(block.size()) / 64; ++p) {
        out.push_back({lanPacket(block, p)});
    }
    return out;
}

class LinkLan : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        peer_ = std::make_unique<UdpPeer>();
        if (!peer_->ok()) {
            GTEST_SKIP() << "loopback addresses 127.0.0.1 and 127.0.0.2 are not usable";
        }
        g_peer = peer_.get();
        g_delays.clear();
        SetClockHooks(peerDelay, zeroTime);
        std::strcpy(armip, "127.0.0.1");
        // Port 0 lets the system pick a free local port for the link socket.
        lan_local_port = 0;
        lan_instrument_port = peer_->port();
    }
    void TearDown() override {
        g_peer = nullptr;
        // Closes any link socket a test left open, before the peer goes away.
        UDPClose(socketfd);
        peer_.reset();
        LinkFixture::TearDown();
    }

    // Reads back the port the system bound to sock. Tests use it to send to the link's socket or
    // to find a port already in use.
    int localPort(int sock) {
        sockaddr_in sin{};
        socklen_t len = sizeof sin;
        getsockname(sock, reinterpret_cast<sockaddr*>(&sin), &len);
        return ntohs(sin.sin_port);
    }

    std::unique_ptr<UdpPeer> peer_;
};

// ---------------------------------------------------------------------------
// UDP layer.

TEST_F(LinkLan, OpenOnABusyPortFailsAndClosesTheSocket) {
    testsupport::log_check().expectError("Address already in use");
    // Binding to port 0 takes a free port, which the held socket then keeps busy.
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&sin), sizeof sin), 0);
    const int busy = localPort(holder);

    // Preset to -5 so the check below shows that UDPOpen stores a descriptor even when the bind
    // fails.
    int sock = -5;
    EXPECT_EQ(UDPOpen(busy, &sock), EADDRINUSE);
    EXPECT_GE(sock, 0);
    // F_GETFD fails on a descriptor that is no longer open, so -1 shows that UDPOpen closed the
    // socket it created.
    EXPECT_EQ(fcntl(sock, F_GETFD), -1) << "the socket that could not bind stays open";
    close(holder);
}

TEST_F(LinkLan, ReadTakesOneDatagramAndKeepsTheRestOfTheBuffer) {
    // "short" gets a 10-byte datagram, "long" a 67-byte one, and anything else no answer.
    peer_->start([](const std::string& req, int) -> std::vector<Datagram> {
        if (req == "short") {
            return {{std::string(10, 'x')}};
        }
        if (req == "long") {
            return {{std::string(67, 'y')}};
        }
        return {};
    });
    int sock = -1;
    ASSERT_EQ(UDPOpen(0, &sock), 0);
    unsigned char buf[66];

    std::memset(buf, 0x5A, sizeof buf);
    const auto t0 = std::chrono::steady_clock::now();
    // The timeout is in milliseconds: with nothing sent, the read returns nonzero only after about
    // 100 ms and leaves the buffer untouched.
    EXPECT_NE(UDPRead(sock, buf, 66, 100), 0) << "silence";
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));
    EXPECT_EQ(buf[0], 0x5A);

    ASSERT_EQ(UDPWrite(sock, "short", 5, "127.0.0.1", peer_->port()), 0);
    EXPECT_EQ(UDPRead(sock, buf, 66, 500), 0);
    EXPECT_EQ(buf[9], 'x');
    EXPECT_EQ(buf[10], 0x5A) << "bytes past a short datagram keep their content";
    EXPECT_EQ(buf[65], 0x5A);

    ASSERT_EQ(UDPWrite(sock, "long", 4, "127.0.0.1", peer_->port()), 0);
    // A 67-byte datagram into a 66-byte buffer is reported as an error, yet the first 66 bytes are
    // still copied.
    EXPECT_NE(UDPRead(sock, buf, 66, 500), 0) << "a datagram longer than the buffer";
    EXPECT_EQ(buf[65], 'y') << "its first bytes are delivered";

    EXPECT_EQ(UDPClose(sock), 0);
    // Closing the same descriptor a second time still returns 0.
    EXPECT_EQ(UDPClose(sock), 0);
}

// SetPaintHook takes a lambda without captures, so the count is global.
int g_paints = 0;

// A read that waits for a datagram lets the window paint meanwhile.
TEST_F(LinkLan, ASilentReadLetsTheWindowPaint) {
    int sock = -1;
    ASSERT_EQ(UDPOpen(0, &sock), 0);
    unsigned char buf[66];
    g_paints = 0;
    SetPaintHook([] { ++g_paints; });
    // A 300 ms wait with no datagram ends with EAGAIN, and the paint hook is expected between 5
    // and 10 times meanwhile.
    EXPECT_EQ(UDPRead(sock, buf, 66, 300), EAGAIN);
    SetPaintHook(nullptr);
    EXPECT_GE(g_paints, 5) << "about every 30 ms of the 300 ms";
    EXPECT_LE(g_paints, 10);
    EXPECT_EQ(UDPClose(sock), 0);
}

TEST_F(LinkLan, AfterAUnicastSendOnlyThatHostIsHeard) {
    // Every request gets "other" from the peer's second host address first, then "right" from the
    // address the request went to.
    peer_->start([](const std::string&, int) -> std::vector<Datagram> {
        return {{"other", true}, {"right"}};
    });
    int sock = -1;
    ASSERT_EQ(UDPOpen(0, &sock), 0);
    char buf[16] = {};
    // Nothing sent yet: any sender is taken.
    peer_->sendTo(localPort(sock), {"first", true});
    EXPECT_EQ(UDPRead(sock, buf, 16, 500), 0);
    EXPECT_STREQ(buf, "first");

    ASSERT_EQ(UDPWrite(sock, "q", 1, "127.0.0.1", peer_->port()), 0);
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(UDPRead(sock, buf, 16, 500), 0);
    EXPECT_STREQ(buf, "right");
    UDPClose(sock);

    EXPECT_TRUE(UDPIsBroadcast("255.255.255.255"));
    EXPECT_TRUE(UDPIsBroadcast("abc")) << "unreadable text is the limited broadcast";
    EXPECT_FALSE(UDPIsBroadcast("127.0.0.1"));
}

// For the socket numbers 0 and -1, and for a socket the link did not open, both calls return -1
// and no request reaches the peer.
TEST_F(LinkLan, ClosedLinkSendsNothingWhateverTheSocketNumber) {
    testsupport::log_check().expectError("could not be sent");
    peer_->start([](const std::string&, int) -> std::vector<Datagram> { return {}; });
    unsigned char block[576];
    // A working UDP socket that the link did not open: a send on it would
    // reach the instrument.
    const int foreign = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(foreign, 0);
    // 0 is the socket number before any open, and stdin; -1 after a close.
    for (const int sock : {0, -1, foreign}) {
        SCOPED_TRACE(sock);
        EXPECT_EQ(write_ARMnet_onebyte(sock, 0xF0), -1);
        EXPECT_EQ(read_ARMnet_nbytes(sock, block, 576, 'B'), -1);
    }
    // Waits until the peer is idle, so any late request would already be recorded.
    peer_->waitQuiet();
    EXPECT_TRUE(peer_->requests().empty());
    close(foreign);
}

// ---------------------------------------------------------------------------
// Requests on the wire.

TEST_F(LinkLan, RequestsAreEncodedAsTheInstrumentExpects) {
    // Answers a 10-byte request starting with 'r' with the whole block it asks for. Characters 2
    // to 6 give the count and character 7 the type.
    peer_->start([](const std::string& req, int) -> std::vector<Datagram> {
        if (req.size() == 10 && req[0] == 'r') {
            const int n = std::stoi(req.substr(2, 5));
            return allPackets(makeBlock(n, req[7]));
        }
        return {};
    });
    // Opens the link socket without the connect handshake; the script answers no "con".
    ASSERT_EQ(net_open_armService(&socketfd), 0);

    struct Case {
        int n;
        char type;
        std::string wire;
    };
    // A read request is 10 bytes: "rd", a five-digit count, the type letter and two zero bytes;
    // 576 of type 'B' gives "rd00576B" followed by two zeros.
    const Case cases[] = {
        {576, 'B', bytes({0x72, 0x64, 0x30, 0x30, 0x35, 0x37, 0x36, 0x42, 0, 0})},
        {38464, 'C', std::string("rd38464C") + bytes({0, 0})},
        {256, 'D', std::string("rd00256D") + bytes({0, 0})},
        {64, 'A', std::string("rd00064A") + bytes({0, 0})},
        {20160, 'A', std::string("rd20160A") + bytes({0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire.substr(0, 8));
        std::vector<unsigned char> buf(static_cast<std::size_t>(c.n));
        EXPECT_EQ(read_ARMnet_nbytes(socketfd, buf.data(), c.n, c.type), 0);
        peer_->waitQuiet();
        ASSERT_FALSE(peer_->requests().empty());
        EXPECT_EQ(peer_->requests().back(), c.wire);
        EXPECT_EQ(std::string(buf.begin(), buf.end()), makeBlock(c.n, c.type));
    }

    // A one-byte write is sent as "wc", the byte and two zero bytes.
    EXPECT_EQ(write_ARMnet_onebyte(socketfd, 0xF0), 0);
    peer_->waitQuiet();
    EXPECT_EQ(peer_->requests().back(), bytes({0x77, 0x63, 0xF0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Block assembly.

TEST_F(LinkLan, BlockAssemblyPlacesPacketsAndSurvivesEveryFault) {
    const std::string block = makeBlock(576);
    // Changing the second marker byte from 0x55 to 0x56 leaves a block that arrives whole but must
    // be refused.
    std::string badMarker = block;
    badMarker[1] = 0x56;
    // Packet 0 keeps its index but gets 0x11 data, so if it were taken instead of the real packet
    // 0, the exact check would fail.
    std::string stale = lanPacket(block, 0);
    std::memset(stale.data(), 0x11, 64);

    struct Case {
        const char* why;
        std::vector<Datagram> reply;
        bool staleBefore;
        int expected;
        bool exact; // the buffer holds the block exactly
    };
    std::vector<Datagram> reversed = allPackets(block);
    std::reverse(reversed.begin(), reversed.end());
    std::vector<Datagram> duplicate = allPackets(block);
    // An extra copy of packet 3 among all nine packets must change nothing.
    duplicate.insert(duplicate.begin() + 4, Datagram{lanPacket(block, 3)});
    std::vector<Datagram> dupForMissing = allPackets(block);
    // Packet 8 replaced by a second packet 3: nine datagrams arrive, but packet 8 never does.
    dupForMissing[8] = Datagram{lanPacket(block, 3)};
    std::vector<Datagram> missing = allPackets(block);
    missing.erase(missing.begin() + 5);
    std::vector<Datagram> outOfRange = allPackets(block);
    // Packet 9 lies past the nine packets of a 576-byte block; pMax carries index bytes 0xFF 0xFF.
    // Both must be ignored without writing outside the buffer.
    std::string p9 = lanPacket(block, 9);
    std::memset(p9.data(), 0x99, 64);
    std::string pMax = p9;
    pMax[64] = static_cast<char>(0xFF);
    pMax[65] = static_cast<char>(0xFF);
    outOfRange.insert(outOfRange.begin() + 2, Datagram{p9});
    outOfRange.insert(outOfRange.begin(), Datagram{pMax});
    std::vector<Datagram> shortAndLong = allPackets(block);
    // A 10-byte and a 70-byte datagram among all packets are ignored by length.
    shortAndLong.insert(shortAndLong.begin() + 1, Datagram{std::string(10, '\x22')});
    shortAndLong.insert(shortAndLong.begin() + 3, Datagram{lanPacket(block, 2) + "xxxx"});
    std::vector<Datagram> shortInstead = allPackets(block);
    shortInstead[4] = Datagram{std::string(10, '\x22')};
    // An oversized packet 4 is refused but leaves its index in the receive
    // buffer's bytes 64-65; a short datagram after it must not pass for it.
    std::vector<Datagram> shortAfterLong = allPackets(block);
    shortAfterLong[4] = Datagram{lanPacket(block, 4) + "xxxx"};
    shortAfterLong.insert(shortAfterLong.begin() + 5, Datagram{std::string(10, '\x22')});
    std::vector<Datagram> wrongSender = allPackets(block);
    // The stale packet 0 arrives first from the other host address and must be skipped, because
    // the real packet 0 follows.
    wrongSender.insert(wrongSender.begin(), Datagram{stale, true});
    std::vector<Datagram> onlyWrongSender;
    for (const Datagram& d : allPackets(block)) {
        onlyWrongSender.push_back({d.bytes, true});
    }

    const std::vector<Case> cases = {
        {"in order", allPackets(block), false, 0, true},
        {"reversed", reversed, false, 0, true},
        {"a duplicate among all packets", duplicate, false, 0, true},
        {"a duplicate in place of a missing packet", dupForMissing, false, -1, false},
        {"one packet missing", missing, false, -1, false},
        {"indexes past the block", outOfRange, false, 0, true},
        {"a short and a long datagram among all packets", shortAndLong, false, 0, true},
        {"a short datagram in place of a packet", shortInstead, false, -1, false},
        {"a short datagram left with a missing packet's index", shortAfterLong, false, -1, false},
        {"a stale datagram queued before the request", allPackets(block), true, 0, true},
        {"another host's datagram first", wrongSender, false, 0, true},
        {"only another host answers", onlyWrongSender, false, -1, false},
        {"bad marker", allPackets(badMarker), false, -1, false},
    };

    std::vector<Datagram> script;
    // The script is captured by reference, so each case swaps the reply set without restarting the
    // peer.
    peer_->start([&script](const std::string&, int) { return script; });
    ASSERT_EQ(net_open_armService(&socketfd), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        script = c.reply;
        // The stale packet is queued on the link's socket before the request, so the reader must
        // not take it as part of the reply.
        if (c.staleBefore) {
            peer_->sendTo(localPort(socketfd), {stale});
        }
        // Exactly n bytes, so that a write past the block is caught.
        std::vector<unsigned char> buf(576, 0);
        EXPECT_EQ(read_ARMnet_nbytes(socketfd, buf.data(), 576, 'B'), c.expected);
        if (c.exact) {
            EXPECT_EQ(std::string(buf.begin(), buf.end()), block);
        }
        peer_->waitQuiet();
        // Discards datagrams left over once the block was complete, such as duplicates, so they do
        // not feed the next case.
        UDPDrain(socketfd);
    }
}

// The first two bytes of a type 'C' block are changed, yet the read succeeds, because its marker
// sits at bytes 38400 and 38401.
TEST_F(LinkLan, ScreenBlockIsCheckedAtItsTrailerOnly) {
    std::string image = makeBlock(38464, 'C');
    image[0] = 0x12;
    image[1] = 0x34;
    peer_->start([&image](const std::string&, int) { return allPackets(image); });
    ASSERT_EQ(net_open_armService(&socketfd), 0);
    std::vector<unsigned char> buf(38464);
    EXPECT_EQ(read_ARMnet_nbytes(socketfd, buf.data(), 38464, 'C'), 0);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), image);
}

// ---------------------------------------------------------------------------
// Open and close.

struct LanScript {
    // From this connect try on, every try is acknowledged; for example, 10 means the tenth try
    // gets the first acknowledgement.
    int ackFromTry = 1;         // the connect try that gets the acknowledgement (0 never)
    bool ackFromOtherHost = false;
    std::string ackExtra;       // bytes after the acknowledgement
    // Each check try uses the next entry; an empty entry, or a try past the end, gets no answer.
    std::vector<std::string> checkReplies; // one per check try; "" is silence
};

// "con" and "ck" are matched with their terminating zero byte, so they are 4 and 3 bytes long.
// Each one counts its tries, so tests can check how many were sent.
std::vector<Datagram> answer(const LanScript& s, const std::string& req, int& conTries,
                             int& ckTries) {
    if (req == std::string("con", 4)) {
        ++conTries;
        if (s.ackFromTry != 0 && conTries >= s.ackFromTry) {
            return {{std::string(LAN_CONNECT_ACK) + s.ackExtra, s.ackFromOtherHost}};
        }
        return {};
    }
    if (req == std::string("ck", 3)) {
        const std::size_t i = static_cast<std::size_t>(ckTries++);
        if (i < s.checkReplies.size() && !s.checkReplies[i].empty()) {
            return {{s.checkReplies[i]}};
        }
        return {};
    }
    if (req.size() == 10 && req[0] == 'r') {
        return allPackets(makeBlock(std::stoi(req.substr(2, 5))));
    }
    return {};
}

// The open retries the connect up to 10 times and the check up to 5 times. An acknowledgement from
// the other host counts as none. Even with all 5 checks unanswered, the link still opens.
TEST_F(LinkLan, OpenHandshakesDecideTheLink) {
    struct Case {
        const char* why;
        LanScript script;
        const char* message; // nullptr: opened
        int conSent;
        int ckSent;
    };
    const Case cases[] = {
        {"acknowledged at once, port on", {1, false, "", {"Yes"}}, nullptr, 1, 1},
        {"acknowledged at the tenth try", {10, false, "", {"Yes"}}, nullptr, 10, 1},
        {"never acknowledged", {0, false, "", {}}, "The Kelvra's IP address can't be reached! ",
         10, 0},
        {"acknowledged by another host", {1, true, "", {}},
         "The Kelvra's IP address can't be reached! ", 10, 0},
        {"an 11-byte acknowledgement", {1, false, "123456", {"Yes"}}, nullptr, 1, 1},
        {"port off", {1, false, "", {"Not"}}, "Kelvra's LAN status is closed currently!", 1, 1},
        {"check never answered", {1, false, "", {}}, nullptr, 1, 5},
        {"garbage, then Yes", {1, false, "", {"Maybe", "Yes"}}, nullptr, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        int conTries = 0;
        int ckTries = 0;
        // Each case gets its own peer, so tries and received requests start fresh; g_peer points
        // to it so the pauses wait on this peer.
        UdpPeer peer;
        ASSERT_TRUE(peer.ok());
        g_peer = &peer;
        lan_instrument_port = peer.port();
        const LanScript script = c.script;
        peer.start([&](const std::string& req, int) { return answer(script, req, conTries, ckTries); });
        linkfake::reset();
        g_delays.clear();
        // Counts the popups shown so far, so a failure must add exactly one and a success none.
        const std::size_t shown = uitest::popupTranscript().size();
        if (c.message != nullptr) {
            uitest::expectPopup(uitest::expectMessage("System Message", c.message));
        }

        setMain(MAIN_DEVICE_SWITCH, 1);
        openclose_dev(DEVICE_LAN);
        peer.waitQuiet();

        EXPECT_EQ(conTries, c.conSent);
        EXPECT_EQ(ckTries, c.ckSent);
        EXPECT_EQ(uitest::popupTranscript().size(), shown + (c.message != nullptr ? 1 : 0));
        const int on = c.message == nullptr ? 1 : 0;
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), on);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), on);
        EXPECT_EQ(arm_retvalue, on ? 0 : -1);
        EXPECT_EQ(linkfake::count("FtransFunction"), on);
        EXPECT_EQ(mainAttr(MAIN_TRANDATA_SWITCH, ATTR_CTRL_MODE), VAL_NORMAL);
        EXPECT_EQ(mainAttr(MAIN_TRANFACE_SWITCH, ATTR_CTRL_MODE), VAL_NORMAL);
        EXPECT_TRUE(uitest::popupStack().empty()) << "the connecting notice is gone";
        ASSERT_FALSE(g_delays.empty());
        EXPECT_DOUBLE_EQ(g_delays.front(), 0.2);
        // An opened link is closed by switching it off and calling openclose_dev again. Either way
        // socketfd and arm_retvalue end at -1.
        if (on) {
            EXPECT_GE(socketfd, 0);
            setMain(MAIN_DEVICE_SWITCH, 0);
            openclose_dev(DEVICE_LAN);
        }
        EXPECT_EQ(socketfd, -1);
        EXPECT_EQ(arm_retvalue, -1);
        g_peer = peer_.get();
    }
}

// With the local port held by another socket, the open shows the LAN configuration message and
// turns off the device switch and transfer lamp.
TEST_F(LinkLan, OpenFailsWhenTheLocalPortIsTaken) {
    testsupport::log_check().expectError("Address already in use");
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&sin), sizeof sin), 0);
    lan_local_port = localPort(holder);
    uitest::expectPopup(uitest::expectMessage(
        "System Message", "Please check the configuration and connection of LAN. "));
    setMain(MAIN_DEVICE_SWITCH, 1);
    setMain(MAIN_TRANSFER_LED, 1);
    openclose_dev(DEVICE_LAN);
    EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 0);
    EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), 0);
    EXPECT_EQ(arm_retvalue, -1);
    EXPECT_EQ(socketfd, -1);
    close(holder);
}

using LinkLanDefaults = testsupport::LogCheckedTest;

// arm_net_Reset restores local port 5555 and instrument port 7838.
TEST_F(LinkLanDefaults, PortsAreThoseOfTheInstrument) {
    arm_net_Reset();
    EXPECT_EQ(lan_local_port, 5555);
    EXPECT_EQ(lan_instrument_port, 7838);
}

TEST_F(LinkLanDefaults, EnvironmentCanNameOtherPorts) {
    struct Case {
        const char* value;
        int expected;
    };
    // Values from 1 to 65535 are taken for both ports. "0", "65536", "78x" and "" are refused,
    // which leaves 7838 and 5555.
    const Case cases[] = {{"17885", 17885}, {"65535", 65535}, {"0", 7838},
                          {"65536", 7838},  {"78x", 7838},    {"", 7838}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        arm_net_Reset();
        setenv("KELVRA_LAN_PORT", c.value, 1);
        setenv("KELVRA_LAN_LOCAL_PORT", c.value, 1);
        lan_ApplyEnvironment();
        EXPECT_EQ(lan_instrument_port, c.expected);
        EXPECT_EQ(lan_local_port, c.expected == 7838 ? 5555 : c.expected);
    }
    // Removes both variables and resets again, so later tests see the default ports.
    unsetenv("KELVRA_LAN_PORT");
    unsetenv("KELVRA_LAN_LOCAL_PORT");
    arm_net_Reset();
}

} // namespace
} // namespace linktest
