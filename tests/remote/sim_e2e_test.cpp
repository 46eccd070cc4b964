// SPDX-License-Identifier: MIT
// End to end against the simulated instrument: the user opens the device,
// turns screen transmission on, streams, presses keys and leaves, with the
// real shell, link, Brimlink algorithms over the simulated USB port, the real
// UDP layer against the simulator's LAN peer, and the menu's entry over the
// simulator's serial port.
#include "remote_fixture.h"
#include "sim_links.h"

#include "link/Udp.h"
#include "link/arm_net.h"
#include "link/opendev.h"
#include "platform/serial.h"
#include "remote/interface.h"
#include "shell/main.h"
#include "sim/clock.h"
#include "sim/usb/in_process_usb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim = kelvra::sim;

namespace remotetest {
namespace {

// Adds to the base fixture only the removal of the in-process USB simulator, before the base
// fixture resets the modules.
class RemoteSimTest : public RemoteTest {
  protected:
    void SetUp() override {
        RemoteTest::SetUp();
    }
    void TearDown() override {
        sim::detachInProcessUsb();
        RemoteTest::TearDown();
    }
    // The link LED reading 1 after the switch press is what shows that the chosen link opened.
    void openDevice(int link) {
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, link);
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
        ASSERT_EQ(mainValue(MAIN_LINK_LED), 1);
    }
    unsigned pixel(int x, int y) { return uitest::picturePixel(farHandle, FAR_PICTURE, x, y); }
    // Whether the shown picture holds a pixel of colour `rgb`.
    bool showsColour(unsigned rgb) {
        // Scans the whole 320 by 240 picture and stops at the first pixel of that colour.
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (pixel(x, y) == rgb) {
                    return true;
                }
            }
        }
        return false;
    }
    // Switch 60 on, "Continuous", two ticks that show two different images,
    // keys 26 and 32, "Leave".
    void remoteSession() {
        // Pressing the transmission switch must load the remote panel, light the remote LED and
        // show a first picture with both channel colours.
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANFACE_SWITCH));
        ASSERT_GT(uitest::findPanel(FarPanel), 0);
        EXPECT_EQ(mainValue(MAIN_REMOTE_LED), 1);
        EXPECT_TRUE(showsColour(0x00FFFF)) << "CH1 cyan";
        EXPECT_TRUE(showsColour(0xFFFF00)) << "CH2 yellow";
        ASSERT_TRUE(uitest::press(farHandle, FAR_SERIAL));
        EXPECT_EQ(farValue(FAR_STREAM_LED), 1);
        // The top-row pixels at x 124 and 120 are sampled after one tick and compared after the
        // next; at least one must have changed between the two images.
        ASSERT_TRUE(uitest::tick());
        const unsigned lowBit = pixel(124, 0);
        const unsigned nextBit = pixel(120, 0);
        ASSERT_TRUE(uitest::tick());
        EXPECT_TRUE(pixel(124, 0) != lowBit || pixel(120, 0) != nextBit)
            << "the sequence number did not change";
        // After the two key presses the main timer must be off and the stream button back at 0.
        ASSERT_TRUE(uitest::press(farHandle, 26));
        ASSERT_TRUE(uitest::press(farHandle, 32));
        EXPECT_EQ(timerEnabled(), 0);
        EXPECT_EQ(farValue(FAR_SERIAL), 0);
        // The handle is kept because pressing Exit unloads that panel; isLoaded is then asked
        // about the kept value.
        const int panel = farHandle;
        ASSERT_TRUE(uitest::press(farHandle, FAR_EXIT));
        EXPECT_FALSE(uitest::isLoaded(panel));
        EXPECT_EQ(mainValue(MAIN_TRANFACE_SWITCH), 0);
        EXPECT_EQ(mainValue(MAIN_REMOTE_LED), 0);
    }
};

// Helpers that build the expected byte stream: times repeats one byte, join concatenates parts in
// order.
Bytes times(unsigned char byte, std::size_t n) {
    return Bytes(n, byte);
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Runs the same session once per speed answer; freshRow resets state between iterations, and
// clearing the log after the device opens leaves only the session's bytes to compare.
TEST_F(RemoteSimTest, UsbInBothSpeedModes) {
    for (std::uint8_t speed : {sim::kSpeedHigh, sim::kSpeedFull}) {
        SCOPED_TRACE(speed);
        freshRow();
        auto model = std::make_shared<sim::InstrumentModel>(std::make_shared<sim::VirtualClock>());
        sim::UsbFaults faults;
        faults.speedAnswer = speed;
        model->setUsbFaults(faults);
        sim::attachInProcessUsb(model);
        openDevice(DEVICE_USB);
        model->clearLog();
        remoteSession();
        // One 26-byte image request: ten 0x2C, ten 0xCC, one 0xE2 and five 0xDC; the session sends
        // it three times between 0xF0 and the closing bytes, and the model counts three images.
        const Bytes image = join({times(0x2C, 10), times(0xCC, 10), {0xE2}, times(0xDC, 5)});
        EXPECT_EQ(model->commandBytes(sim::Link::Usb),
                  join({{0xF0}, image, image, image, {0xF6, 0x29, 0xF1}}));
        EXPECT_EQ(model->imageCount(), 3);
        EXPECT_EQ(anomalies(*model, sim::Link::Usb), 0u);
        EXPECT_FALSE(model->remote());
    }
}

// SimLan's constructor has already opened the link socket, so the device switch is only set to 1
// here, not pressed.
TEST_F(RemoteSimTest, LanWithASecondHostRefusedMeanwhile) {
    SimLan lan;
    SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN);
    SetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, 1);
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANFACE_SWITCH));
    ASSERT_GT(uitest::findPanel(FarPanel), 0);

    // Another host asks for the right while we hold it: no answer.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr("127.0.0.2");
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = inet_addr("127.0.0.1");
    peer.sin_port = htons(lan.peer().port());
    const char ctl[] = "ctl";
    sendto(fd, ctl, sizeof ctl, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    timeval wait{0, 300000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char reply[70];
    EXPECT_LT(recv(fd, reply, sizeof reply, 0), 0) << "the second host was granted";
    close(fd);
    EXPECT_EQ(lan.model().controlHolder().rfind("127.0.0.1:", 0), 0u);

    const int panel = farHandle;
    ASSERT_TRUE(uitest::press(farHandle, FAR_SERIAL));
    ASSERT_TRUE(uitest::tick());
    ASSERT_TRUE(uitest::press(farHandle, 26));
    ASSERT_TRUE(uitest::press(farHandle, FAR_EXIT));
    EXPECT_FALSE(uitest::isLoaded(panel));
    // "ctl", 0xF0, two images, the other host's "ctl", the key, "ext", 0xF1.
    ASSERT_TRUE(lan.peer().waitHandled(8));
    EXPECT_TRUE(lan.model().controlHolder().empty());
    EXPECT_FALSE(lan.model().remote());
    EXPECT_EQ(lan.model().imageCount(), 2);
    EXPECT_EQ(lan.model().commandBytes(sim::Link::Lan), (Bytes{0xF0, 0xF6, 0xF1}));
    EXPECT_EQ(anomalies(lan.model(), sim::Link::Lan), 0u);
}

// SimSerial(false) leaves retStatus at 1; the menu entry must open the port (retStatus 0) and,
// after Exit, close it again (retStatus 1, no baud rate).
TEST_F(RemoteSimTest, SerialThroughTheMenuEntry) {
    SimSerial serial(false); // the menu entry opens the port itself
    SetCtrlVal(panelHandle, MAIN_DEVICE_RING, DEVICE_RS232);
    SetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, 1);
    ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_REMOTE));
    ASSERT_EQ(retStatus, 0);
    ASSERT_TRUE(uitest::press(farHandle, 26));
    ASSERT_TRUE(uitest::press(farHandle, 28));
    ASSERT_TRUE(uitest::press(farHandle, FAR_EXIT));
    // Exactly four bytes arrive: 0xF0, one byte for each of the two pressed keys, and 0xF1, with
    // no image request among them.
    EXPECT_EQ(serial.received(4), (Bytes{0xF0, 0x02, 0x01, 0xF1}));
    EXPECT_EQ(retStatus, 1);
    EXPECT_LT(ComBaudRate(ComN), 0) << "the port is closed";
    EXPECT_FALSE(serial.model().remote());
}

} // namespace
} // namespace remotetest
