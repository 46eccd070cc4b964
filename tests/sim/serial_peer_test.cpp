// SPDX-License-Identifier: MIT
// The RS-232 peer over a real pseudo-terminal: the serial record, the
// measurement requests, every byte value in both directions, re-opening the
// port, records longer than the pty buffer, and the busy-port lock.
#include "sim/serial_peer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace kelvra::sim;

// The program's side of the port, opened like a serial layer would.
class Port {
  public:
    // Opening with O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling
    // terminal. cfmakeraw switches off echo, line editing and character translation, so every byte
    // value crosses unchanged. If open fails, fd_ stays -1 and ok() reports it.
    explicit Port(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ >= 0) {
            termios t{};
            tcgetattr(fd_, &t);
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Port() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    // The whole buffer must go out in one write call; a partial write fails the test here.
    void write(const Bytes& b) {
        ASSERT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // Bytes until `expected` have come and then 30 ms pass without more, or
    // until 2 s pass without any.
    Bytes read(std::size_t expected = 0) {
        // Per the comment above, a byte past `expected` that comes within 30 ms is still
        // collected, so size checks catch trailing extras: with expected 319, a 320th byte
        // arriving 10 ms after the 319th makes the result 320 long.
        Bytes out;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // With no `expected`, the read uses 100 ms per poll and returns at the first 100 ms of
            // silence, which is how tests show that nothing was answered.
            const int wait = expected > 0 && out.size() >= expected ? 30 : 2000;
            if (poll(&p, 1, expected == 0 ? 100 : wait) <= 0) {
                return out;
            }
            std::uint8_t buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            // End of file or an error ends the read with whatever has come so far.
            if (n <= 0) {
                return out;
            }
            out.insert(out.end(), buf, buf + n);
        }
    }

  private:
    int fd_ = -1;
};

class SimSerialPeerTest : public ::testing::Test {
  protected:
    // A nonzero start() result skips the test rather than failing it, for hosts without
    // pseudo-terminals.
    void SetUp() override {
        clock_ = std::make_shared<VirtualClock>();
        model_ = std::make_shared<InstrumentModel>(clock_);
        peer_ = std::make_unique<SerialPeer>(model_);
        const int r = peer_->start();
        if (r != 0) {
            GTEST_SKIP() << "no pseudo-terminal available: " << r;
        }
    }
    void TearDown() override { peer_->stop(); }

    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<InstrumentModel> model_;
    std::unique_ptr<SerialPeer> peer_;
};

TEST_F(SimSerialPeerTest, RecordRequestGetsTheSerialRecordAndNothingMore) {
    Port port(peer_->slavePath());
    ASSERT_TRUE(port.ok());
    port.write({0x06});
    // 0x06 asks for the serial record. Because read keeps listening 30 ms past 319 bytes, the size
    // check also shows that nothing follows the record.
    const Bytes got = port.read(319);
    EXPECT_EQ(got, model_->serialRecord());
    EXPECT_EQ(got.size(), 319u);
}

TEST_F(SimSerialPeerTest, MeasurementRequestsAnswerEachChannelInTheConfiguredLength) {
    Port port(peer_->slavePath());
    SerialFaults f;
    f.measurementLength = 512;
    // Faults are set before the request so that they apply to it. f is reused below, so
    // measurementLength stays 512 when measurementSilent is added.
    model_->setSerialFaults(f);
    port.write({0xF9});
    const Bytes ch1 = port.read(512);
    port.write({0xFA});
    const Bytes ch2 = port.read(512);
    EXPECT_EQ(ch1, model_->measurementBlock(1, 512));
    EXPECT_EQ(ch2, model_->measurementBlock(2, 512));
    f.measurementSilent = true;
    model_->setSerialFaults(f);
    port.write({0xF9});
    EXPECT_TRUE(port.read().empty());
}

TEST_F(SimSerialPeerTest, EveryByteValuePassesBothWays) {
    // Program to instrument: every value that is not a request arrives as a
    // command, in order, however a cooked tty would treat it.
    Port port(peer_->slavePath());
    // The three request bytes are left out because they get answers instead of being logged only
    // as commands.
    Bytes commands;
    for (int v = 0; v < 256; ++v) {
        if (v != 0x06 && v != 0xF9 && v != 0xFA) {
            commands.push_back(static_cast<std::uint8_t>(v));
        }
    }
    port.write(commands);
    // Without this wait the log check could run before the peer has read all the bytes from the
    // pty.
    ASSERT_TRUE(peer_->waitHandled(commands.size()));
    EXPECT_EQ(model_->commandBytes(Link::Serial), commands);
    EXPECT_TRUE(port.read().empty()) << "nothing is echoed";

    // Instrument to program: a script reply holding all 256 values.
    Bytes all(256);
    for (int v = 0; v < 256; ++v) {
        all[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
    }
    // One scripted step on the serial link: it expects 0x06 and answers with a single chunk
    // holding all 256 values.
    model_->setScript({{Link::Serial, {0x06}, {all}}});
    port.write({0x06});
    EXPECT_EQ(port.read(all.size()), all);
    EXPECT_TRUE(model_->scriptDone());
}

TEST_F(SimSerialPeerTest, LongestRecordOutgrowsThePtyBufferAndStillArrivesWhole) {
    StatusFields s;
    s.channelsOn = 3;
    // Three channels with 20000 samples make a 20069-byte record, which is larger than the pty can
    // buffer at once, so the peer must keep writing as the program reads.
    model_->setStatus(s);
    SerialFaults f;
    f.sampleCount = 20000;
    f.trickleChunk = 1000; // with gaps on the virtual clock
    f.trickleGapSeconds = 0.05;
    model_->setSerialFaults(f);
    Port port(peer_->slavePath());
    port.write({0x06});
    const Bytes got = port.read(20069);
    ASSERT_EQ(got.size(), 20069u);
    EXPECT_EQ(got, model_->serialRecord());
    // 20069 bytes in 1000-byte chunks gives 20 full chunks plus one of 69, so there are 20 gaps of
    // 0.05 s, or 1.0 s on the virtual clock.
    EXPECT_NEAR(clock_->now(), 20 * 0.05, 1e-9) << "21 chunks, 20 gaps";
}

TEST_F(SimSerialPeerTest, PortCanBeClosedAndOpenedAgainBetweenTransfers) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Each round opens the port and closes it again when Port is destroyed, so the peer has to
        // serve a fresh open after each close.
        Port port(peer_->slavePath());
        ASSERT_TRUE(port.ok());
        port.write({0x06});
        EXPECT_EQ(port.read(319).size(), 319u);
    }
    EXPECT_EQ(model_->count(Link::Serial, LogKind::Command, {0x06}), 3u);
}

TEST_F(SimSerialPeerTest, SilenceAndFloodKnobs) {
    Port port(peer_->slavePath());
    SerialFaults f;
    f.silent = true;
    model_->setSerialFaults(f);
    port.write({0x06});
    EXPECT_TRUE(port.read().empty());
    f.silent = false;
    // The flood length replaces the record's normal length of 319 bytes as the answer size.
    f.floodLength = 32767;
    model_->setSerialFaults(f);
    port.write({0x06});
    EXPECT_EQ(port.read(32767).size(), 32767u);
}

TEST_F(SimSerialPeerTest, ScriptedBytesAreAnsweredAsScripted) {
    Port port(peer_->slavePath());
    ASSERT_TRUE(port.ok());
    // Step 1 answers 0x06 with two chunks that arrive back to back. Step 2 expects 0xF9 and sends
    // no reply.
    model_->setScript({{Link::Serial, {0x06}, {{0x00, 0x11}, {0xFF}}}, {Link::Serial, {0xF9}, {}}});
    port.write({0x06});
    EXPECT_EQ(port.read(3), (Bytes{0x00, 0x11, 0xFF}));
    port.write({0xFA});
    // The count is the peer's running total of handled bytes: 0x06 and 0xFA.
    ASSERT_TRUE(peer_->waitHandled(2));
    EXPECT_EQ(port.read(), Bytes{}) << "a stray byte gets no answer";
    EXPECT_FALSE(model_->scriptDone());
    EXPECT_EQ(model_->scriptErrors(), "step 2:\n  expected RS-232 F9\n  actual   RS-232 FA\n");
}

TEST_F(SimSerialPeerTest, HeldLockMakesAnotherExclusiveLockFail) {
    // flock locks belong to an open file description. A second open of the same pty therefore
    // conflicts with the peer's lock, and LOCK_NB makes the attempt fail at once instead of
    // blocking.
    ASSERT_EQ(peer_->holdLock(), 0);
    const int fd = open(peer_->slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    peer_->releaseLock();
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

} // namespace
