// SPDX-License-Identifier: MIT
// Key codes of the remote panel's controls on each link, the stream stop of
// key 32, and the pause around keys 22 and 24.
#include "remote_fixture.h"
#include "sim_links.h"
#include "support/fake_usb.h"

#include "remote/farcontrol.h"
#include "remote/interface.h"

#include <map>

namespace sim = kelvra::sim;

namespace remotetest {
namespace {

// id -> code on USB, LAN and GPIB; 26 and 28 differ on RS-232.
const std::map<int, unsigned char> kCodes = {
    {2, 0x18},  {4, 0x2A},  {6, 0x30},  {8, 0x2F},  {10, 0x2E}, {12, 0x0B}, {14, 0x0A}, {16, 0x09},
    {18, 0x07}, {20, 0x05}, {22, 0x04}, {24, 0x03}, {26, 0xF6}, {28, 0xF7}, {30, 0x17}, {32, 0x29},
    {34, 0x28}, {36, 0x23}, {44, 0x22}, {46, 0x1D}, {48, 0x1C}, {50, 0x16}, {52, 0x24}, {54, 0x11},
    {56, 0x10}, {58, 0x3C}, {59, 0x3B}, {60, 0x33}, {61, 0x34}, {62, 0x3A}, {63, 0x39}, {64, 0x37},
    {65, 0x38}, {68, 0x36}, {69, 0x35}, {72, 0x31}, {73, 0x32}, {87, 0x0C},
};
// Ids run from 0 to kLastId. Ids with no entry in kCodes, such as 0, 1 or 3, must send nothing, so
// the expected lists skip them.
constexpr int kLastId = 100;

// The codes that ids 0..100 send, in order, on a link.
Bytes expectedCodes(bool serial) {
    Bytes out;
    // Ids are walked in rising order because pressAll sends keys in that order. The first bytes
    // are therefore 0x18 (id 2), then 0x2A (id 4).
    for (int id = 0; id <= kLastId; ++id) {
        if (auto it = kCodes.find(id); it != kCodes.end()) {
            unsigned char code = it->second;
            // Only on RS-232: id 26 sends 0x02 instead of 0xF6, and id 28 sends 0x01 instead of
            // 0xF7. Every other code is the same on all four links.
            if (serial && id == 26) {
                code = 0x02;
            } else if (serial && id == 28) {
                code = 0x01;
            }
            out.push_back(code);
        }
    }
    return out;
}

class KeysTest : public RemoteTest {
  protected:
    void SetUp() override {
        RemoteTest::SetUp();
        // The USB log is emptied before each test, so each test's comparisons see only the writes
        // made after this point.
        fakeusb::reset();
        showRemotePanel();
    }
    // Calls farcontrol directly for every id, including ids without a code, rather than pressing
    // controls on the panel.
    static void pressAll() {
        for (int id = 0; id <= kLastId; ++id) {
            farcontrol(id);
        }
    }
};

// The four links are checked one after another in a single test. Each block sets the device ring
// before pressing, and the expected traffic shows that the key code is sent over the link the ring
// names.
TEST_F(KeysTest, EveryIdSendsItsCodeOnEachLink) {
    {
        SCOPED_TRACE("USB");
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_USB);
        pressAll();
        std::vector<std::string> expected;
        for (unsigned char code : expectedCodes(false)) {
            char text[8];
            // The fake USB records each write as "W:" plus two uppercase hex digits, e.g. 0x2A
            // becomes "W:2A".
            std::snprintf(text, sizeof text, "W:%02X", code);
            expected.emplace_back(text);
        }
        EXPECT_EQ(fakeusb::log, expected);
    }
    {
        SCOPED_TRACE("RS-232");
        SimSerial serial;
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_RS232);
        pressAll();
        const Bytes expected = expectedCodes(true);
        EXPECT_EQ(serial.received(expected.size()), expected);
    }
    {
        SCOPED_TRACE("LAN");
        SimLan lan;
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN);
        pressAll();
        const Bytes codes = expectedCodes(false);
        // Waits until the peer has handled one datagram per code before reading them, so the
        // comparison does not run ahead of delivery.
        ASSERT_TRUE(lan.peer().waitHandled(codes.size()));
        std::vector<sim::Bytes> expected;
        for (unsigned char code : codes) {
            // Each key goes out as a five-byte datagram: 'w', 'c', the code, then two zero bytes.
            expected.push_back({'w', 'c', code, 0, 0});
        }
        EXPECT_EQ(lan.datagrams(), expected);
    }
    {
        SCOPED_TRACE("GPIB");
        SimGpib gpib;
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_GPIB);
        // The model's log is cleared after the ring is set, so only the messages the keys produce
        // are compared.
        gpib.model().clearLog();
        pressAll();
        std::vector<std::string> expected;
        for (unsigned char code : expectedCodes(false)) {
            // On GPIB each key is a "*WR?" query followed by "wc" and the code byte.
            expected.emplace_back("*WR?");
            expected.push_back(std::string("wc") + static_cast<char>(code));
        }
        EXPECT_EQ(gpib.messages(), expected);
    }
    EXPECT_EQ(CurrentDevice, DEVICE_GPIB) << "the ring is read on every key";
}

// Runs both while streaming and while idle. The hook takes its snapshot only when 0x29, key 32's
// code, is written, and requires the timer, serial switch, single switch and stream lamp all to
// read 0 at that moment.
TEST_F(KeysTest, Key32StopsTheStreamBeforeItsCodeGoesOut) {
    for (bool streaming : {true, false}) {
        SCOPED_TRACE(streaming ? "streaming" : "idle");
        freshRow();
        setTimer(streaming ? 1 : 0);
        SetCtrlVal(farHandle, FAR_SERIAL, streaming ? 1 : 0);
        SetCtrlVal(farHandle, FAR_SINGLE, 1);
        SetCtrlVal(farHandle, FAR_STREAM_LED, streaming ? 1 : 0);
        std::vector<int> atWrite;
        fakeusb::onWrite([&atWrite](int byte) {
            if (byte == 0x29) {
                atWrite = {timerEnabled(), farValue(FAR_SERIAL), farValue(FAR_SINGLE),
                           farValue(FAR_STREAM_LED)};
            }
        });
        ASSERT_TRUE(uitest::press(farHandle, 32));
        EXPECT_EQ(fakeusb::log, std::vector<std::string>{"W:29"});
        EXPECT_EQ(atWrite, (std::vector<int>{0, 0, 0, 0}));
        // The hook captures atWrite by reference, so it is removed before that variable goes out
        // of scope.
        fakeusb::onWrite(nullptr);
    }
}

// Two presses of id 2 give two writes of 0x18, and no delay is recorded between them.
TEST_F(KeysTest, RepeatedKeyIsSentEachTimeWithoutAPause) {
    ASSERT_TRUE(uitest::press(farHandle, 2));
    ASSERT_TRUE(uitest::press(farHandle, 2));
    EXPECT_EQ(fakeusb::log, (std::vector<std::string>{"W:18", "W:18"}));
    EXPECT_TRUE(uitest::delays().empty());
}

TEST_F(KeysTest, Keys22And24PauseARunningTimer) {
    struct Row {
        int id;
        int timerBefore;
        std::vector<double> delays;
        int timerAtWrite;
        int timerAfter;
    };
    // With the timer on, keys 22 and 24 record one 2.0 delay and write while the timer is off,
    // then turn it back on. With the timer off, nothing changes. Key 20 is the control case: no
    // pause, and the timer stays on.
    const Row rows[] = {
        {22, 1, {2.0}, 0, 1},
        {24, 1, {2.0}, 0, 1},
        {22, 0, {}, 0, 0},
        {20, 1, {}, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        SCOPED_TRACE(row.timerBefore);
        freshRow();
        setTimer(row.timerBefore);
        // The value -1 means that no write took place during the press.
        int atWrite = -1;
        fakeusb::onWrite([&atWrite](int) { atWrite = timerEnabled(); });
        ASSERT_TRUE(uitest::press(farHandle, row.id));
        fakeusb::onWrite(nullptr);
        EXPECT_EQ(fakeusb::log.size(), 1u);
        EXPECT_EQ(uitest::delays(), row.delays);
        EXPECT_EQ(atWrite, row.timerAtWrite);
        EXPECT_EQ(timerEnabled(), row.timerAfter);
    }
}

} // namespace
} // namespace remotetest
