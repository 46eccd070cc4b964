// SPDX-License-Identifier: MIT
// Serial layer against a real pseudo-terminal: every byte value both ways,
// read time-outs with partial data, busy and missing ports, baud rates, and
// the COM-to-device mapping.
#include "platform/serial.h"

#include "platform/delay.h"
#include "platform/log.h"
#include "support/log_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

class IoSerialPty : public testsupport::LogCheckedTest {
protected:
    void SetUp() override {
        serial_Reset();
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            GTEST_SKIP() << "no pseudo-terminal available: " << std::strerror(errno);
        }
        slave_ = ptsname(master_);
        // A slave kept open by the test, so the master never sees a hang-up
        // while the layer closes and re-opens the port.
        keep_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(keep_, 0);
        SetComDevicePath(1, slave_.c_str());
        SetComReadTimeouts(0.3, 0.05, 0);
    }
    void TearDown() override {
        serial_Reset();
        if (keep_ >= 0) {
            close(keep_);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }

    void masterWrite(const void* data, std::size_t n) {
        ASSERT_EQ(write(master_, data, n), static_cast<ssize_t>(n));
    }
    std::string masterRead(std::size_t n) {
        std::string got;
        while (got.size() < n) {
            pollfd pfd{master_, POLLIN, 0};
            if (poll(&pfd, 1, 1000) <= 0) {
                break;
            }
            char buf[512];
            const ssize_t r = read(master_, buf, sizeof buf);
            if (r <= 0) {
                break;
            }
            got.append(buf, static_cast<std::size_t>(r));
        }
        return got;
    }
    int openCom1(long baud = 4800) { return OpenComConfig(1, "COM1", baud, 0, 8, 1, 32767, 32767); }

    int master_ = -1;
    int keep_ = -1;
    std::string slave_;
};

std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

TEST_F(IoSerialPty, EveryByteValuePassesUnchangedBothWays) {
    ASSERT_EQ(openCom1(), 0);
    std::array<unsigned char, 256> all{};
    for (int i = 0; i < 256; ++i) {
        all[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    }

    masterWrite(all.data(), all.size());
    std::array<char, 256> in{};
    EXPECT_EQ(ComRd(1, in.data(), 256), 256);
    EXPECT_EQ(ReturnRS232Err(), 0);
    EXPECT_EQ(std::memcmp(in.data(), all.data(), 256), 0);

    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(ComWrtByte(1, i), 1) << "byte " << i;
    }
    const std::string out = masterRead(256);
    ASSERT_EQ(out.size(), 256u);
    EXPECT_EQ(std::memcmp(out.data(), all.data(), 256), 0);
}

TEST_F(IoSerialPty, ReadTimeOutKeepsWhatCameAndReportsTimeout) {
    struct Case {
        std::size_t sent;
        long asked;
        const char* why;
    };
    const Case cases[] = {
        {0, 100, "silence: nothing, time-out"},
        {10, 100, "ten bytes then a quiet line: the ten, time-out"},
        {319, 32767, "a whole record shorter than the read: the record, time-out"},
    };
    ASSERT_EQ(openCom1(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<char> data(c.sent);
        for (std::size_t i = 0; i < c.sent; ++i) {
            data[i] = static_cast<char>(0xA0 + i % 16);
        }
        if (c.sent > 0) {
            masterWrite(data.data(), data.size());
        }
        std::vector<char> in(static_cast<std::size_t>(c.asked), 0);
        EXPECT_EQ(ComRd(1, in.data(), c.asked), static_cast<int>(c.sent));
        EXPECT_EQ(ReturnRS232Err(), RS232_TIMEOUT);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), in.begin()));
    }
}

int g_paints = 0;

// A read that waits for the line lets the window paint meanwhile.
TEST_F(IoSerialPty, ASilentReadLetsTheWindowPaint) {
    ASSERT_EQ(openCom1(), 0);
    std::vector<char> in(100, 0);
    g_paints = 0;
    SetPaintHook([] { ++g_paints; });
    EXPECT_EQ(ComRd(1, in.data(), 100), 0);
    SetPaintHook(nullptr);
    EXPECT_EQ(ReturnRS232Err(), RS232_TIMEOUT);
    EXPECT_GE(g_paints, 5) << "about every 30 ms of the 300 ms first-byte wait";
    EXPECT_LE(g_paints, 10);
}

TEST_F(IoSerialPty, ALineThatNeverGoesQuietIsEndedByTheCap) {
    // The time-outs as the program takes them, from the environment.
    serial_Reset();
    SetComDevicePath(1, slave_.c_str());
    setenv("KELVRA_COM_IDLE", "0.5", 1);
    setenv("KELVRA_COM_CAP", "0.2", 1);
    ASSERT_EQ(openCom1(), 0);
    // One byte every 10 ms for up to 2 s: never quiet for the idle time.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            const char b = static_cast<char>(i);
            if (write(master_, &b, 1) != 1) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::vector<char> in(32767);
    const auto t0 = std::chrono::steady_clock::now();
    const int got = ComRd(1, in.data(), 32767);
    const auto took = std::chrono::steady_clock::now() - t0;
    stop = true;
    trickle.join();
    unsetenv("KELVRA_COM_IDLE");
    unsetenv("KELVRA_COM_CAP");
    EXPECT_GT(got, 0);
    EXPECT_EQ(ReturnRS232Err(), RS232_TIMEOUT);
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// The three limits of a read, each with short settings and a line shaped so
// that swapping two of them, or dropping one, changes what the read returns.
TEST_F(IoSerialPty, ReadLimitsEachEndTheReadTheyGovern) {
    struct Case {
        const char* why;
        double firstByte, idle, cap;
        double firstChunkAt;  // seconds after the read starts; < 0: before it
        double secondChunkAt; // seconds after the first chunk was read; < 0: none
        int expected;         // bytes the read returns
    };
    const Case cases[] = {
        // Silent past the first-byte limit, data within the cap: nothing.
        {"silent past the first-byte limit", 0.1, 1.5, 3.0, 0.6, -1.0, 0},
        // Data, then a pause past the quiet limit, then more: the first part.
        {"a pause longer than the quiet limit", 1.5, 0.1, 3.0, -1.0, 0.6, 5},
        // Data, then a pause within the quiet limit, then more: all of it.
        {"a pause shorter than the quiet limit", 1.5, 1.0, 3.0, -1.0, 0.2, 10},
    };
    ASSERT_EQ(openCom1(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetComReadTimeouts(c.firstByte, c.idle, c.cap);
        const char chunk[5] = {1, 2, 3, 4, 5};
        std::atomic<bool> reading{false};
        if (c.firstChunkAt < 0) {
            masterWrite(chunk, sizeof chunk);
        }
        std::thread line([&] {
            while (!reading) {
                std::this_thread::yield();
            }
            if (c.firstChunkAt >= 0) {
                std::this_thread::sleep_for(std::chrono::duration<double>(c.firstChunkAt));
                masterWrite(chunk, sizeof chunk);
            }
            if (c.secondChunkAt >= 0) {
                // The pause is timed from when the read has taken the first chunk.
                int waiting = 1;
                while (waiting > 0 && ioctl(keep_, FIONREAD, &waiting) == 0) {
                    std::this_thread::yield();
                }
                std::this_thread::sleep_for(std::chrono::duration<double>(c.secondChunkAt));
                masterWrite(chunk, sizeof chunk);
            }
        });
        std::vector<char> in(100, 0);
        reading = true;
        const int got = ComRd(1, in.data(), 100);
        line.join();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(ReturnRS232Err(), RS232_TIMEOUT);
        tcflush(keep_, TCIFLUSH); // what came after the read is not the next case's
    }
}

// The overall cap fits the largest record the instrument sends at the slowest
// rates: a 20,000-sample serial record (20,069 bytes) at 1200 baud takes 167 s
// on the line, after up to the first-byte wait.
TEST_F(IoSerialPty, DefaultCapIsSizedToTheCountAndTheBaudRate) {
    serial_Reset(); // the defaults: 10 s to the first byte, 0.5 s of quiet line
    SetComDevicePath(1, slave_.c_str());
    constexpr long kReadCount = 32767; // what the record transfer asks for
    const double recordLine = 20069 * 10.0 / 1200;
    ASSERT_EQ(openCom1(1200), 0);
    const double slow = ComReadCap(1, kReadCount);
    EXPECT_GE(slow, 10.0 + recordLine) << "the record fits after the first-byte wait";
    EXPECT_LT(ComReadCap(1, 100), 10.0 + 0.5 + 2.0)
        << "a short read is not given the record's time";
    ASSERT_EQ(openCom1(115200), 0);
    const double fast = ComReadCap(1, kReadCount);
    EXPECT_GE(fast, 10.0 + 20069 * 10.0 / 115200);
    EXPECT_LT(fast, 20.0) << "a fast line is not given the slow line's time";

    SetComReadTimeouts(10.0, 0.5, 42.0);
    EXPECT_EQ(ComReadCap(1, kReadCount), 42.0) << "a set cap wins";
    CloseCom(1);
    EXPECT_LT(ComReadCap(1, kReadCount), 0) << "no port, no cap";
}

TEST_F(IoSerialPty, CallsOnAPortThatIsNotOpenFail) {
    testsupport::log_check().expectError("on a port that is not open");
    char buf[4];
    EXPECT_EQ(ComRd(2, buf, 4), RS232_PORT_NOT_OPEN);
    EXPECT_EQ(ComWrtByte(2, 0x06), RS232_PORT_NOT_OPEN);
    EXPECT_EQ(CloseCom(2), RS232_PORT_NOT_OPEN);
    EXPECT_EQ(ReturnRS232Err(), RS232_PORT_NOT_OPEN);
    ASSERT_EQ(openCom1(), 0);
    EXPECT_EQ(CloseCom(1), 0);
    EXPECT_EQ(ComRd(1, buf, 4), RS232_PORT_NOT_OPEN);
}

TEST_F(IoSerialPty, PortHeldByAnotherProgramIsReportedOccupied) {
    testsupport::log_check().expectError("is in use by another program");
    const int other = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(openCom1(), RS232_PORT_NOT_OPEN);
    EXPECT_EQ(ReturnRS232Err(), RS232_PORT_NOT_OPEN);
    close(other);
    EXPECT_EQ(openCom1(), 0);

    // The same device behind a second port number is busy as well.
    SetComDevicePath(2, slave_.c_str());
    EXPECT_EQ(OpenComConfig(2, "COM2", 4800, 0, 8, 1, 32767, 32767), RS232_PORT_NOT_OPEN);
}

TEST_F(IoSerialPty, MissingPortsAndBadArgumentsAreRefused) {
    testsupport::log_check().expectError("is not a COM port name");
    testsupport::log_check().expectError("does not exist");
    testsupport::log_check().expectError("cannot open /nonexistent/");
    SetComDevicePath(3, "/nonexistent/ttyKelvra");
    struct Case {
        int port;
        const char* name;
        long baud;
        int parity, dataBits, stopBits, inQueue, outQueue;
        int expected;
        const char* why;
    };
    const Case cases[] = {
        {3, "COM3", 4800, 0, 8, 1, 32767, 32767, RS232_INVALID_PORT, "device does not exist"},
        {0, "COM1", 4800, 0, 8, 1, 32767, 32767, RS232_INVALID_PORT, "port number 0"},
        {5, "COM1", 4800, 0, 8, 1, 32767, 32767, RS232_INVALID_PORT, "port number 5"},
        {1, "LPT1", 4800, 0, 8, 1, 32767, 32767, RS232_INVALID_PORT, "not a COM name"},
        {1, "COM1", 0, 0, 8, 1, 32767, 32767, RS232_INVALID_BAUD, "zero baud"},
        {1, "COM1", 4800, 7, 8, 1, 32767, 32767, RS232_INVALID_PARITY, "parity 7"},
        {1, "COM1", 4800, 0, 9, 1, 32767, 32767, RS232_INVALID_DATA_BITS, "9 data bits"},
        {1, "COM1", 4800, 0, 8, 3, 32767, 32767, RS232_INVALID_STOP_BITS, "3 stop bits"},
        {1, "COM1", 4800, 0, 8, 1, -1, 32767, RS232_INVALID_IN_QUEUE, "negative input queue"},
        {1, "COM1", 4800, 0, 8, 1, 32767, -1, RS232_INVALID_OUT_QUEUE, "negative output queue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(OpenComConfig(c.port, c.name, c.baud, c.parity, c.dataBits, c.stopBits,
                                c.inQueue, c.outQueue),
                  c.expected);
        EXPECT_EQ(ReturnRS232Err(), c.expected);
    }
}

TEST_F(IoSerialPty, AllTwelveBaudRatesAreSetOnTheDevice) {
    const long rates[] = {2400,  4800,  9600,   14400,  19200,  28800,
                          38400, 56000, 57600, 115200, 128000, 256000};
    for (const long rate : rates) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(openCom1(rate), 0);
        EXPECT_EQ(ComBaudRate(1), rate);
    }
}

TEST_F(IoSerialPty, ReopeningAnOpenPortDoesNotLeakDescriptors) {
    ASSERT_EQ(openCom1(), 0);
    const std::size_t before = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(openCom1(), 0);
    }
    EXPECT_EQ(openDescriptors(), before);
}

using IoSerialPaths = testsupport::LogCheckedTest;

TEST_F(IoSerialPaths, ComNumbersMapToDevicePaths) {
    serial_Reset();
    unsetenv("KELVRA_COM1");
    unsetenv("KELVRA_COM2");
    setenv("KELVRA_COM2", "/dev/ttyUSB0", 1);
    SetComDevicePath(4, "/dev/serial/by-id/usb-test");
    struct Case {
        int port;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {1, "/dev/ttyS0", "default"},
        {2, "/dev/ttyUSB0", "environment"},
        {3, "/dev/ttyS2", "default"},
        {4, "/dev/serial/by-id/usb-test", "override"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_NE(ComDevicePath(c.port), nullptr);
        EXPECT_STREQ(ComDevicePath(c.port), c.expected);
    }
    EXPECT_EQ(ComDevicePath(0), nullptr);
    EXPECT_EQ(ComDevicePath(5), nullptr);
    SetComDevicePath(4, nullptr);
    EXPECT_STREQ(ComDevicePath(4), "/dev/ttyS3");
    unsetenv("KELVRA_COM2");
}

} // namespace
