// SPDX-License-Identifier: MIT
// RS-232 link over a real pseudo-terminal with a scripted instrument on the
// master side: record lengths and channel splits, bad marker, time-out and
// flood, port failures, the open and close, the block exchange of the
// measurements, and the serial error texts.
#include "link/serial_errors.h"
#include "link/serialtrans.h"
#include "link_fixture.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace linktest {
namespace {

// A serial record: marker, channel byte, the settings blocks and m samples.
std::string makeRecord(int m, int channelByte, bool marker = true) {
    // The record is 69 header bytes followed by m samples, so m = 250 gives 319 bytes. Bytes not
    // set below stay zero.
    std::string r(static_cast<std::size_t>(69 + m), '\0');
    // Without the marker, bytes 0 and 1 stay zero, so a record is marked only by the pair 0xAA
    // 0x55 at its start.
    if (marker) {
        r[0] = static_cast<char>(0xAA);
        r[1] = static_cast<char>(0x55);
    }
    r[3] = static_cast<char>(channelByte);
    // Bytes 5 to 17 hold the 13 CH1 settings bytes. Each one is 0x40 plus its index, so the copy
    // into the channel record can be checked byte for byte.
    for (int i = 5; i <= 17; ++i) {
        r[static_cast<std::size_t>(i)] = static_cast<char>(0x40 + i); // CH1 settings
    }
    r[18] = 0;    // interpolation
    r[19] = 2;    // CH1 probe
    // CH2's 13 settings bytes sit at 37 to 49, each 0x80 plus its index, so they can be told apart
    // from CH1's.
    for (int i = 37; i <= 49; ++i) {
        r[static_cast<std::size_t>(i)] = static_cast<char>(0x80 + i); // CH2 settings
    }
    r[51] = 3;    // CH2 probe
    // Sample i holds i & 0xFF, so every position in a long record holds a known value.
    for (int i = 0; i < m; ++i) {
        r[static_cast<std::size_t>(69 + i)] = static_cast<char>(i & 0xFF);
    }
    return r;
}

// The program opens the pseudo-terminal's slave as COM1, while a serving thread on the master side
// answers each request byte with its scripted reply.
class LinkRs232 : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        // Without a pseudo-terminal the test is skipped rather than failed.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            GTEST_SKIP() << "no pseudo-terminal available: " << std::strerror(errno);
        }
        // The instrument's side never blocks: a reply the program leaves
        // unread (the rest of a flood) must not hold the serving thread in a
        // write when the test ends.
        ASSERT_EQ(fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK), 0);
        const std::string slave = ptsname(master_);
        // Holding the slave open for the whole test keeps the master side from seeing a hang-up
        // each time the program closes the port.
        keep_ = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(keep_, 0);
        SetComDevicePath(1, slave.c_str());
        // The second value is the quiet-line limit; the refusal cases vary it per case.
        SetComReadTimeouts(2.0, 0.5, 0);
        ComN = 1;
        // The thread starts last, once the descriptors and the port mapping are in place.
        thread_ = std::thread([this] { serve(); });
    }
    void TearDown() override {
        // The thread is stopped and joined before any descriptor is closed, so it never polls or
        // writes a closed master.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        serial_Reset();
        if (keep_ >= 0) {
            close(keep_);
        }
        if (master_ >= 0) {
            close(master_);
        }
        LinkFixture::TearDown();
    }

    // What the instrument answers to the record request 0x06.
    void script(const std::string& record) { answer(0x06, record); }
    // What the instrument answers to the request byte `request`; nothing
    // unless scripted.
    void answer(unsigned char request, const std::string& reply) {
        // The serving thread reads `replies_` concurrently, so each write to it happens under the
        // mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[request] = reply;
    }
    std::string received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Whether another program could take the port now: nothing in this
    // process holds the device's lock (an open port does).
    bool portFree() const {
        // A fresh descriptor tries a non-blocking exclusive flock. If the lock is taken, something
        // holds the port open; if the device cannot be opened, the port counts as not free.
        const int probe = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) {
            return false;
        }
        const bool free = flock(probe, LOCK_EX | LOCK_NB) == 0;
        close(probe);
        return free;
    }

    void serve() {
        while (!stop_) {
            pollfd pfd{master_, POLLIN, 0};
            // The 20 ms poll means `stop_` is checked at least every 20 ms even on a silent line.
            if (poll(&pfd, 1, 20) <= 0 || (pfd.revents & POLLIN) == 0) {
                continue;
            }
            char byte = 0;
            if (read(master_, &byte, 1) != 1) {
                continue;
            }
            std::string reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(byte);
                // Each byte read is one request. A byte with no script yields the array's empty
                // string, so nothing is written back.
                reply = replies_[static_cast<unsigned char>(byte)];
            }
            std::size_t done = 0;
            while (done < reply.size() && !stop_) {
                // The master is non-blocking, so a full line makes write fail; the loop then waits
                // up to 20 ms for room and gives up on the rest once `stop_` is set.
                const ssize_t n = write(master_, reply.data() + done, reply.size() - done);
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                } else {
                    pollfd out{master_, POLLOUT, 0};
                    poll(&out, 1, 20);
                }
            }
        }
    }

    // The switches as the waveform switch leaves them when it asks for a record.
    void askForRecord() {
        // Device and link on, waveform switch on and remote control off: the state in which
        // SerialInterfaceFunction sends the record request.
        setMain(MAIN_DEVICE_SWITCH, 1);
        setMain(MAIN_LINK_LED, 1);
        setMain(MAIN_TRANDATA_SWITCH, 1);
        setMain(MAIN_TRANFACE_SWITCH, 0);
    }

    int master_ = -1;
    int keep_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    // One reply per possible request byte, indexed by the byte's unsigned value.
    std::array<std::string, 256> replies_;
    std::string received_;
};

TEST_F(LinkRs232, AcceptedRecordsAreSplitIntoTheChannelRecords) {
    struct Case {
        int m;
        int channelByte;
        const char* wave;
    };
    // The channel byte minus one is the channel index: 0 is CH1, 1 is CH2, 2 is both. The first
    // WaveDataProcess argument is m plus 20, so 250 gives 270 and 20000 gives 20040.
    const Case cases[] = {
        {250, 1, "WaveDataProcess:270,0"},
        {500, 3, "WaveDataProcess:540,2"},
        {250, 2, "WaveDataProcess:270,1"},
        {20000, 3, "WaveDataProcess:20040,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave);
        linkfake::reset();
        // Both channel records are filled with 0x77 so that any region the split leaves untouched
        // still reads 0x77.
        std::memset(buff1, 0x77, sizeof buff1);
        std::memset(buff2, 0x77, sizeof buff2);
        // Left behind by an earlier time-base change.
        ch1sts.total_dot = ch2sts.total_dot = 5000;
        ch1sts.start_addr = ch2sts.start_addr = 37;
        const std::string rec = makeRecord(c.m, c.channelByte);
        script(rec);
        askForRecord();

        EXPECT_EQ(SerialInterfaceFunction(), 0);

        EXPECT_EQ(linkfake::calls, std::vector<std::string>{c.wave});
        // In a channel record, byte 3 is the probe, byte 6 the channel index, bytes 7 to 19 the 13
        // settings bytes, and the samples start at byte 20.
        const int ch = c.channelByte - 1;
        EXPECT_EQ(buff1[6], ch);
        EXPECT_EQ(buff2[6], ch);
        EXPECT_EQ(ch1sts.chnum, ch);
        EXPECT_EQ(std::memcmp(buff1 + 7, rec.data() + 5, 13), 0) << "CH1 settings";
        EXPECT_EQ(buff1[3], 2);
        // When both channels are sent, each gets half the samples: with m = 500, CH1 gets record
        // samples 0 to 249 and CH2 gets 250 to 499.
        const int perChannel = ch == 2 ? c.m / 2 : c.m;
        const unsigned char* samples = reinterpret_cast<const unsigned char*>(rec.data()) + 69;
        if (ch == 0 || ch == 2) {
            EXPECT_EQ(std::memcmp(buff1 + 20, samples, static_cast<std::size_t>(perChannel)), 0);
        } else {
            EXPECT_EQ(buff1[20], 0x77) << "CH1 samples untouched";
        }
        if (ch == 1 || ch == 2) {
            EXPECT_EQ(std::memcmp(buff2 + 7, rec.data() + 37, 13), 0) << "CH2 settings";
            EXPECT_EQ(buff2[3], 3);
            const unsigned char* ch2 = samples + (ch == 2 ? perChannel : 0);
            EXPECT_EQ(std::memcmp(buff2 + 20, ch2, static_cast<std::size_t>(perChannel)), 0);
        }
        // Stale values 5000 and 37 are always replaced by 250 and -125, even when m is 20000.
        EXPECT_EQ(ch1sts.total_dot, 250);
        EXPECT_EQ(ch2sts.total_dot, 250);
        EXPECT_EQ(ch1sts.start_addr, -125);
        EXPECT_EQ(ch2sts.start_addr, -125);
        EXPECT_EQ(receive_flag, 1);
        EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), 1);
        // After one record the waveform switch is off again, the device switch stays on and the
        // port is closed again (retStatus 1).
        EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), 0);
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 1);
        EXPECT_EQ(retStatus, 1) << "port closed";
        EXPECT_EQ(mainAttr(MAIN_MARKER_CH1, ATTR_VISIBLE), 0);
        EXPECT_EQ(mainAttr(MAIN_RECORD_MSG, ATTR_VISIBLE), 1);
        EXPECT_TRUE(uitest::popupStack().empty()) << "the receiving notice is gone";
    }
    // Four cases, so exactly four 0x06 requests reached the instrument over the whole test.
    EXPECT_EQ(received(), std::string(4, '\x06'));
}

TEST_F(LinkRs232, RefusedRecordsSwitchTheLinkOff) {
    struct Case {
        const char* why;
        std::string record;
        const char* message;
        double idle; // quiet line that ends the read once data has started
    };
    // makeRecord(251, 1) is 69 + 251 = 320 bytes. The flood of 40000 bytes of 0x55 has no marker
    // and must fill the read before any time-out ends it.
    const Case cases[] = {
        {"a 320-byte record ends by time-out", makeRecord(251, 1),
         "Overtime! \nPlease check the configuration and the connetction,\n2 Whether the "
         "channel is turned on. ",
         0.5},
        {"silence", "",
         "Overtime! \nPlease check the configuration and the connetction,\n2 Whether the "
         "channel is turned on. ",
         0.5},
        // The flood arrives in many writes: a generous quiet limit keeps a
        // pause of the busy machine between two of them from ending the read.
        // Last: the rest of the flood is still on the line afterwards.
        {"a flood fills the read without a time-out", std::string(40000, '\x55'),
         "The data is invalid.", 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        linkfake::reset();
        SetComReadTimeouts(2.0, c.idle, 0);
        script(c.record);
        askForRecord();
        // receive_flag is preset to 1 so that the refusal can be seen to clear it.
        receive_flag = 1;
        uitest::expectPopup(uitest::expectMessage("System Message", c.message));

        EXPECT_EQ(SerialInterfaceFunction(), -1);

        EXPECT_TRUE(linkfake::calls.empty()) << "nothing decoded";
        EXPECT_EQ(receive_flag, 0);
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 0);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), 0);
        EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), 0);
        EXPECT_EQ(retStatus, 1);
        // After a refusal the port must be closed and its lock released, not just marked closed in
        // retStatus.
        EXPECT_TRUE(portFree()) << "the port is closed";
        uitest::verifyPopupsDone();
    }
}

// An unmarked record still returns 0 but shows the invalid-data message. The first 3000 bytes of
// buff1 are zeroed, byte 3000 keeps its 0x77, and WaveDataProcess is called with 290 and -1.
TEST_F(LinkRs232, RecordWithoutMarkerIsNotPresentedAsData) {
    script(makeRecord(250, 1, false));
    askForRecord();
    std::memset(buff1, 0x77, sizeof buff1);
    uitest::expectPopup(uitest::expectMessage(
        "System Message", "The invalid data!\nPlease receive once more. "));

    EXPECT_EQ(SerialInterfaceFunction(), 0);

    EXPECT_EQ(buff1[0], 0);
    EXPECT_EQ(buff1[2999], 0);
    EXPECT_EQ(buff1[3000], 0x77);
    EXPECT_EQ(linkfake::calls, std::vector<std::string>{"WaveDataProcess:290,-1"});
    EXPECT_EQ(receive_flag, 0);
    EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), 0);
    EXPECT_EQ(retStatus, 1);
}

TEST_F(LinkRs232, EveryByteValueReachesTheRecordsUnchanged) {
    // Over 500 samples the values run from 255 down through 0 and wrap, so every byte value, 0xAA
    // and 0x55 included, appears inside the data and must be copied as it is.
    std::string rec = makeRecord(500, 1);
    for (int i = 0; i < 500; ++i) {
        rec[static_cast<std::size_t>(69 + i)] = static_cast<char>((255 - i) & 0xFF);
    }
    script(rec);
    askForRecord();
    EXPECT_EQ(SerialInterfaceFunction(), 0);
    EXPECT_EQ(std::memcmp(buff1 + 20, rec.data() + 69, 500), 0);
}

TEST_F(LinkRs232, SwitchesNotAskingLeaveThePortOpenUntilTheLinkCloses) {
    testsupport::log_check().expectError("write on a port that is not open");
    setMain(MAIN_DEVICE_SWITCH, 1);
    setMain(MAIN_TRANDATA_SWITCH, 0);
    setMain(MAIN_TRANFACE_SWITCH, 1);
    // With the waveform switch off and remote control on, the call returns 0, sends no request and
    // leaves the port open (retStatus 0).
    EXPECT_EQ(SerialInterfaceFunction(), 0);
    EXPECT_EQ(retStatus, 0);
    EXPECT_EQ(ComWrtByte(1, 0x01), 1) << "the port is open";
    // 50 ms gives the serving thread time to pick up the test's own byte before the log is read.
    usleep(50000);
    EXPECT_EQ(received(), std::string(1, '\x01')) << "no record request was sent";

    setMain(MAIN_DEVICE_SWITCH, 0);
    // With the device switch off, openclose_dev closes the port, so a later write reports
    // RS232_PORT_NOT_OPEN.
    openclose_dev(DEVICE_RS232);
    EXPECT_EQ(retStatus, 1);
    EXPECT_EQ(ComWrtByte(1, 0x01), RS232_PORT_NOT_OPEN);
}

TEST_F(LinkRs232, PortThatCannotBeOpenedSwitchesTheLinkOff) {
    testsupport::log_check().expectError("does not exist");
    testsupport::log_check().expectError("cannot open /nonexistent/");
    testsupport::log_check().expectError("write on a port that is not open");
    struct Case {
        const char* why;
        int comN;
        const char* message;
    };
    // COM2 maps to a path that does not exist; the environment variable then makes COM4 a working
    // port, so a bad port number cannot pass by falling through to it.
    SetComDevicePath(2, "/nonexistent/ttyKelvra");
    // COM4 is a working port here: a port number outside 1..4 must not be
    // taken for it (nor for any other).
    const std::string slave = ptsname(master_);
    ASSERT_EQ(setenv("KELVRA_COM4", slave.c_str(), 1), 0);
    const char* invalid = "Invalid Port!\n(Range 1 to 8 or \nNot available in this computer).";
    const Case cases[] = {
        {"missing device", 2, invalid},
        {"no port chosen yet", 0, invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ComN = c.comN;
        askForRecord();
        uitest::expectPopup(uitest::expectMessage("System Message", c.message));
        EXPECT_EQ(SerialInterfaceFunction(), -1);
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 0);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), 0);
        EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), 0);
        EXPECT_EQ(retStatus, 1);
        uitest::verifyPopupsDone();
    }
    unsetenv("KELVRA_COM4");
    // After both failures, no port from 1 to 4 is left open, and after a 50 ms wait no byte has
    // reached the instrument.
    for (int port = 1; port <= 4; ++port) {
        EXPECT_EQ(ComWrtByte(port, 0x01), RS232_PORT_NOT_OPEN) << "COM" << port;
    }
    usleep(50000);
    EXPECT_TRUE(received().empty());
}

TEST_F(LinkRs232, OpenTakesTheChosenPortAndFetchesOnlyWhenAsked) {
    testsupport::log_check().expectError("cannot open /nonexistent/");
    si_select = 1;
    script(makeRecord(250, 1));
    // A failed transfer at connect ends with the link off.
    SetComDevicePath(1, "/nonexistent/ttyKelvra");
    TranDataStatus = 1;
    setMain(MAIN_TRANDATA_SWITCH, 1);
    setMain(MAIN_DEVICE_SWITCH, 1);
    uitest::expectPopup(uitest::expectMessage("System Message"));
    openclose_dev(DEVICE_RS232);
    // ComN is taken from si_select during the open.
    EXPECT_EQ(ComN, 1);
    EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 0);
    EXPECT_EQ(mainValue(MAIN_LINK_LED), 0);
    EXPECT_EQ(mainAttr(MAIN_TRANDATA_SWITCH, ATTR_CTRL_MODE), VAL_NORMAL);

    // Nothing asked: the open succeeds without a transfer.
    TranDataStatus = 0;
    TranFaceStatus = 0;
    setMain(MAIN_DEVICE_SWITCH, 1);
    openclose_dev(DEVICE_RS232);
    EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 1);
    EXPECT_EQ(mainValue(MAIN_LINK_LED), 1);
    EXPECT_TRUE(linkfake::calls.empty()) << "no frame fetch on RS-232";
    // Each open pauses 0.2 s and then 0.8 s, and this test opens twice.
    EXPECT_EQ(uitest::delays(), (std::vector<double>{0.2, 0.8, 0.2, 0.8}));
}

// The measurements' block exchange: 0xF9 or 0xFA on the port, one read of at
// most 512 bytes, a block of 147 bytes or more judged by its marker; the
// failures before the request send nothing, and a port that had been open
// and is gone ends the link.
TEST_F(LinkRs232, BlockExchangeTellsEachOutcome) {
    testsupport::log_check().expectError("cannot open /nonexistent/");
    testsupport::log_check().expectError("COM1 failed during a transfer");
    // A block is `size` bytes of 0x5A whose first two bytes are 0xAA 0x55, or 0x00 0x55 when the
    // marker is wrong.
    auto block = [](std::size_t size, bool marker) {
        std::string b(size, '\x5A');
        b[0] = marker ? '\xAA' : '\x00';
        b[1] = '\x55';
        return b;
    };
    const char* invalidPort = "Invalid Port!\n(Range 1 to 8 or \nNot available in this computer).";
    struct Case {
        const char* why;
        std::string reply;   // to the request byte
        int baudIndex;       // baudrate
        long baud;           // what the port is opened at, bits per second
        bool portGone;       // port 1's device does not exist
        int retStatusBefore; // 0: the port was open before the exchange
        SerialBlockResult result;
        int delivered;
        const char* message; // the link end's popup, if any
    };
    // Baud index 9 opens at 115200 and index 0 at 2400; indexes 12 and -1 are rejected before
    // anything is opened. A block reaching 147 bytes is judged by its marker, and a shorter one is
    // short.
    const Case cases[] = {
        {"a whole block with its marker", block(300, true), 9, 115200, false, 1, SERIAL_BLOCK_GOOD,
         300, nullptr},
        {"exactly 147 bytes", block(147, true), 0, 2400, false, 0, SERIAL_BLOCK_GOOD, 147, nullptr},
        {"a cut block", block(146, true), 9, 115200, false, 1, SERIAL_BLOCK_SHORT, 146, nullptr},
        {"silence", "", 9, 115200, false, 1, SERIAL_BLOCK_SHORT, 0, nullptr},
        {"a whole block beginning 00 55", block(147, false), 9, 115200, false, 1,
         SERIAL_BLOCK_REFUSED, 147, nullptr},
        {"baud index past the table", block(300, true), 12, 0, false, 1, SERIAL_BLOCK_NO_BAUD, 0,
         nullptr},
        {"negative baud index", block(300, true), -1, 0, false, 1, SERIAL_BLOCK_NO_BAUD, 0,
         nullptr},
        {"no device, port not open before", block(300, true), 9, 0, true, 1,
         SERIAL_BLOCK_NOT_OPENED, 0, nullptr},
        {"no device, port open before (it went away)", block(300, true), 9, 0, true, 0,
         SERIAL_BLOCK_LINK_ENDED, 0, invalidPort},
    };
    const std::string slave = ptsname(master_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from closed ports and short read limits, so the silent case ends in
        // about 0.3 s and no port state carries over from the case before.
        serial_Reset();
        SetComReadTimeouts(0.3, 0.1, 0);
        SetComDevicePath(1, c.portGone ? "/nonexistent/ttyKelvra" : slave.c_str());
        answer(0xFA, c.reply);
        // The received bytes and popups are counted before each case, so only this case's bytes
        // and popups are compared.
        const std::size_t sentBefore = received().size();
        const std::size_t shownBefore = messages().size();
        setMain(MAIN_DEVICE_SWITCH, 1);
        setMain(MAIN_LINK_LED, 1);
        baudrate = c.baudIndex;
        retStatus = c.retStatusBefore;
        if (c.message != nullptr) {
            uitest::expectPopup(uitest::expectMessage("System Message", c.message));
        }
        unsigned char buf[512] = {};

        const SerialBlockReply reply =
            serial_block_exchange({.command = 0xFA, .length = 512, .whole = 147}, buf);

        EXPECT_EQ(reply.result, c.result);
        EXPECT_EQ(reply.port, 1);
        EXPECT_EQ(reply.delivered, c.delivered);
        EXPECT_EQ(std::memcmp(buf, c.reply.data(), static_cast<std::size_t>(c.delivered)), 0);
        // The request byte is sent unless the baud index is rejected or port 1's device is
        // missing; in those cases a 50 ms wait gives any stray byte time to arrive.
        const bool asked = c.result != SERIAL_BLOCK_NO_BAUD && !c.portGone;
        if (!asked) {
            usleep(50000); // time for a stray request byte to reach the instrument
        }
        EXPECT_EQ(received().substr(sentBefore), asked ? std::string(1, '\xFA') : std::string());
        // open_error is set exactly when the device is missing.
        EXPECT_EQ(reply.open_error != nullptr, c.portGone);
        // Only a port that had been open and is now gone ends the link. Otherwise the link stays
        // on: a rejected baud leaves retStatus as it was, a failed first open leaves it negative,
        // and a reached instrument leaves the port open at the expected rate.
        if (c.result == SERIAL_BLOCK_LINK_ENDED) {
            EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 0);
            EXPECT_EQ(mainValue(MAIN_LINK_LED), 0);
            EXPECT_EQ(retStatus, 1);
        } else {
            EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 1) << "the link is left on";
            if (c.result == SERIAL_BLOCK_NO_BAUD) {
                EXPECT_EQ(retStatus, c.retStatusBefore) << "nothing opened";
            } else if (c.portGone) {
                EXPECT_LT(retStatus, 0);
            } else {
                EXPECT_EQ(retStatus, 0);
                EXPECT_FALSE(portFree()) << "the port stays open";
                EXPECT_EQ(ComBaudRate(1), c.baud);
            }
        }
        // Only the link-end case shows a popup, exactly one.
        EXPECT_EQ(messages().size() - shownBefore, c.message != nullptr ? 1u : 0u);
        uitest::verifyPopupsDone();
    }
}

TEST(LinkRs232Errors, EachCodeHasItsText) {
    struct Case {
        int code;
        const char* text; // nullptr: no message
    };
    // Codes 0, -2, -3 and -99 have fixed texts. Other negative codes, here -5 and -114, show the
    // generic text with the number, and code 3 shows no message.
    const Case cases[] = {
        {0, "The data is invalid."},
        {-2, "Invalid Port!\n(Range 1 to 8 or \nNot available in this computer)."},
        {-3, "Missing enable.\nPlease check the configuration.\nor whether it is occupied! "},
        {-99, "Overtime! \nPlease check the configuration and the connetction,\n2 Whether the "
              "channel is turned on. "},
        {-5, "RS232 error number -5"},
        {-114, "RS232 error number -114"},
        {3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case gets an emptied UI with its callbacks kept, so the transcript count covers
        // this code alone.
        uitest::resetUi(uitest::Registry::Keep);
        if (c.text != nullptr) {
            uitest::expectPopup(uitest::expectMessage("System Message", c.text));
        }
        DisplayRS232Error(c.code);
        EXPECT_EQ(uitest::popupTranscript().size(), c.text != nullptr ? 1u : 0u);
        uitest::verifyPopupsDone();
    }
}

} // namespace
} // namespace linktest
