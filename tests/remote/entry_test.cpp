// SPDX-License-Identifier: MIT
// Remote-mode entry by the screen-transmission switch (refusals, the open
// test, the entry byte and the LAN control right on each link) and the leave
// control on every link.
#include "remote_fixture.h"
#include "sim_links.h"
#include "support/fake_usb.h"

#include "link/arm_net.h"
#include "platform/serial.h"
#include "remote/farcontrol.h"
#include "remote/interface.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim = kelvra::sim;

namespace remotetest {
namespace {

// The title the LAN refusal popup must carry, compared exactly as written here.
constexpr char kRefusedTitle[] = "System Mesasge";
constexpr char kRefusedText[] =
    "Can't get the Kelvra's control right !\nIs another person controlling the Kelvra ?";
constexpr char kGpibNotice[] =
    "Respond time is long for GPIB.\nDon't click the mouse frequently when you operate!";

// An image with index 3 at the top left and bytes 0xAA, 0x66 at 38400..38401. The palette code
// 0x55 sits in byte 38402.
Bytes goodImage() {
    return faceWith({{0, 0x12}, {1, 0x34}, {38400, 0xAA}, {38401, 0x66}, {38402, 0x55}});
}

class EntryTest : public RemoteTest {
  protected:
    void SetUp() override {
        RemoteTest::SetUp();
        fakeusb::reset();
        // The device is switched on and SpeedFlag is 0xCC, so by default USB entry reads 38912
        // bytes.
        SetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, 1);
        SpeedFlag = 0xCC;
    }
    void selectLink(int link) { SetCtrlVal(panelHandle, MAIN_DEVICE_RING, link); }
    // The user turns switch 60 on; returns TrsInter's result.
    int switchOn() {
        // Sets the switch value first, as the UI would, then calls the callback directly with
        // EVENT_COMMIT.
        SetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, 1);
        return TrsInter(panelHandle, MAIN_TRANFACE_SWITCH, EVENT_COMMIT, nullptr, 0, 0);
    }
    // The remote panel is up as the switch leaves it.
    void expectRemotePanelUp() {
        // findPanel returns 0 when the panel is absent, so a positive value means it is loaded.
        const int far = uitest::findPanel(FarPanel);
        ASSERT_GT(far, 0);
        EXPECT_EQ(far, farHandle);
        EXPECT_EQ(uitest::panelParent(far), panelHandle);
        // The remote panel must be the topmost popup, that is, last on the stack.
        EXPECT_EQ(uitest::popupStack().back(), far);
        EXPECT_EQ(mainValue(MAIN_REMOTE_LED), 1);
        EXPECT_EQ(uitest::intAttribute(far, FAR_SINGLE, ATTR_DIMMED), 0);
        EXPECT_EQ(uitest::intAttribute(far, FAR_SERIAL, ATTR_DIMMED), 0);
    }
    void expectLeft(int panel) {
        EXPECT_FALSE(uitest::isLoaded(panel));
        EXPECT_EQ(timerEnabled(), 0);
        EXPECT_EQ(mainValue(MAIN_TRANFACE_SWITCH), 0);
        EXPECT_EQ(mainValue(MAIN_REMOTE_LED), 0);
        // After leaving, the count is back to 0, so the next conversion truncates the file again.
        EXPECT_EQ(BitMapCount, 0);
    }
};

TEST_F(EntryTest, RefusalsComeInOrderAndSendNothing) {
    struct Row {
        int device, waveform, link;
        const char* text;
    };
    // The checks come in this order: a device that is off is reported even while waveform transfer
    // is on, and the serial refusal comes only when both earlier checks pass.
    const Row rows[] = {
        {0, 1, DEVICE_RS232, "Please turn on the device first!"},
        {1, 1, DEVICE_RS232, "Please close the WaveForm Transmission first!"},
        {1, 0, DEVICE_RS232, "Serial Port doesn't support the interface transmission."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        freshRow();
        SetCtrlVal(panelHandle, MAIN_DEVICE_SWITCH, row.device);
        SetCtrlVal(panelHandle, MAIN_TRANDATA_SWITCH, row.waveform);
        selectLink(row.link);
        uitest::expectPopup(uitest::expectMessage("System Message", row.text));
        // Goes through the UI, so the queued popup expectation answers the message box.
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANFACE_SWITCH));
        EXPECT_EQ(uitest::popupTranscript().size(), 1u);
        EXPECT_EQ(mainValue(MAIN_TRANFACE_SWITCH), 0);
        EXPECT_TRUE(fakeusb::log.empty());
        EXPECT_EQ(uitest::findPanel(FarPanel), 0);
    }
}

TEST_F(EntryTest, LinkNotOpenDoesNothingAndKeepsTheSwitchOn) {
    for (int link : {DEVICE_USB, DEVICE_LAN}) {
        SCOPED_TRACE(link);
        freshRow();
        selectLink(link);
        // openstatus 0 closes the USB link and arm_retvalue -1 fails the LAN link. Entry then
        // returns 0 silently and leaves the switch on.
        openstatus = 0;
        arm_retvalue = -1;
        EXPECT_EQ(switchOn(), 0);
        EXPECT_EQ(mainValue(MAIN_TRANFACE_SWITCH), 1);
        EXPECT_TRUE(fakeusb::log.empty());
        EXPECT_TRUE(uitest::popupTranscript().empty());
        EXPECT_EQ(uitest::findPanel(FarPanel), 0);
    }
}

TEST_F(EntryTest, UsbEntryShowsTheFirstImageAndLeavesTheTimerAlone) {
    // Runs with the timer off and on, to show that USB entry leaves the timer as it found it.
    for (int timer : {0, 1}) {
        SCOPED_TRACE(timer);
        freshRow();
        selectLink(DEVICE_USB);
        openstatus = 1;
        setTimer(timer);
        fakeusb::reply(goodImage());
        EXPECT_EQ(switchOn(), 0);
        // The entry byte F0 is written once, then the image request, one read of 38912 bytes, and
        // DC five times after the good image.
        EXPECT_EQ(fakeusb::log, cat({run("F0", 1), run("2C", 10), run("CC", 10), run("E2", 1),
                                     read(38912, 50000), run("DC", 5)}));
        expectRemotePanelUp();
        EXPECT_EQ(uitest::picturePixel(farHandle, FAR_PICTURE, 0, 0), 0x0000CCu);
        EXPECT_EQ(timerEnabled(), timer);
    }
}

TEST_F(EntryTest, GpibEntryAnswersTheNoticeBeforeAnyWrite) {
    SimGpib gpib;
    selectLink(DEVICE_GPIB);
    gpib.model().clearLog();
    const std::size_t before = uitest::delays().size();
    auto notice = uitest::expectMessage("System Message", kGpibNotice);
    // The during hook runs while the notice is showing. An empty message log there proves the
    // notice comes before "*WR?".
    notice.during = [&gpib] { EXPECT_TRUE(gpib.messages().empty()) << "written before"; };
    uitest::expectPopup(notice);
    EXPECT_EQ(switchOn(), 0);
    EXPECT_EQ(gpib.messages(),
              (std::vector<std::string>{"*WR?", std::string("wc\xF0"), "*WR?", "rd38464C"}));
    // Only the delays recorded since entry began are compared: four of 0.03 s, then 1.5 s.
    EXPECT_EQ(std::vector<double>(uitest::delays().begin() + static_cast<long>(before),
                                  uitest::delays().end()),
              (std::vector<double>{0.03, 0.03, 0.03, 0.03, 1.5}));
    expectRemotePanelUp();
    EXPECT_TRUE(gpib.model().remote());
    EXPECT_EQ(uitest::pictureWidth(farHandle, FAR_PICTURE), 320);
}

// ---------------------------------------------------------------------------
// LAN control right.

// A second host on 127.0.0.2 that takes the control right first.
void takeControlFromOtherHost(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr("127.0.0.2");
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = inet_addr("127.0.0.1");
    peer.sin_port = htons(port);
    // sizeof ctl is 4, so the terminating NUL is sent too.
    const char ctl[] = "ctl";
    ASSERT_EQ(sendto(fd, ctl, sizeof ctl, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer),
              static_cast<ssize_t>(sizeof ctl));
    char reply[70];
    timeval wait{2, 0};
    // A 2-second receive timeout lets recv return instead of blocking if the simulator never
    // answers.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_GT(recv(fd, reply, sizeof reply, 0), 0);
    close(fd);
}

TEST_F(EntryTest, LanControlRight) {
    using Control = sim::LanFaults::Control;
    enum class Holder { Free, Us, OtherHost };
    struct Row {
        const char* why;
        Control control;
        int fromAttempt;
        Holder holder;
        std::size_t ctlSent;
        bool granted;
    };
    // ctlSent counts the "ctl" datagrams. A grant stops the attempts (3 for "from attempt 3"),
    // while each refusal row sends 5.
    const Row rows[] = {
        {"free", Control::Normal, 1, Holder::Free, 1, true},
        {"ack on the second read", Control::NonAckThenAck, 1, Holder::Free, 1, true},
        {"from attempt 3", Control::FromAttempt, 3, Holder::Free, 3, true},
        {"ack with junk", Control::AckWithJunk, 1, Holder::Free, 1, true},
        {"held by us after the close item", Control::Normal, 1, Holder::Us, 1, true},
        {"never", Control::Never, 1, Holder::Free, 5, false},
        {"refusing text", Control::RefuseText, 1, Holder::Free, 5, false},
        {"held by another host", Control::Normal, 1, Holder::OtherHost, 5, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        freshRow();
        SimLan lan;
        selectLink(DEVICE_LAN);
        sim::LanFaults faults;
        faults.control = row.control;
        faults.controlFromAttempt = row.fromAttempt;
        lan.model().setLanFaults(faults);
        // Enters once and leaves by the close item, which keeps the control right. The next entry
        // then finds it already held by this host.
        if (row.holder == Holder::Us) {
            EXPECT_EQ(switchOn(), 0);
            ASSERT_TRUE(uitest::chooseMenu(farHandle, FARMENU_CLOSE));
            lan.model().clearLog();
        } else if (row.holder == Holder::OtherHost) {
            takeControlFromOtherHost(lan.peer().port());
            lan.model().clearLog();
        }
        // Lit so that the refusal rows can show it turned off.
        SetCtrlVal(panelHandle, MAIN_TRANSFER_LED, 1);
        if (!row.granted) {
            uitest::expectPopup(uitest::expectMessage(kRefusedTitle, kRefusedText));
        }
        // Counts panels first, so a refusal can be shown to leave no extra panel, including the
        // wait notice.
        const int panelsBefore = static_cast<int>(uitest::loadedPanels().size());
        EXPECT_EQ(switchOn(), row.granted ? 0 : -1);
        EXPECT_EQ(lan.countText("ctl"), row.ctlSent);
        EXPECT_EQ(uitest::findPanel(ControlWaitPanel), 0) << "the notice is gone";
        // The entry datagram: 'w', 'c', byte 0xF0, then two zero bytes.
        const sim::Bytes enter = {'w', 'c', 0xF0, 0, 0};
        const auto sent = lan.datagrams();
        if (row.granted) {
            // The entry datagram follows the ctl datagrams directly, then the image request.
            ASSERT_GE(sent.size(), row.ctlSent + 2);
            EXPECT_EQ(sent[row.ctlSent], enter);
            EXPECT_EQ(sent[row.ctlSent + 1],
                      (sim::Bytes{'r', 'd', '3', '8', '4', '6', '4', 'C', 0, 0}));
            // rfind with position 0 is a starts-with test: the holder is recorded as this host's
            // address and a port.
            EXPECT_EQ(lan.model().controlHolder().rfind("127.0.0.1:", 0), 0u);
            expectRemotePanelUp();
        } else {
            // A refused entry never sends the entry byte.
            EXPECT_EQ(std::count(sent.begin(), sent.end(), enter), 0);
            EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), 0);
            EXPECT_EQ(mainValue(MAIN_REMOTE_LED), 0);
            EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), 0);
            EXPECT_EQ(mainValue(MAIN_TRANFACE_SWITCH), 0);
            EXPECT_EQ(static_cast<int>(uitest::loadedPanels().size()), panelsBefore);
        }
    }
}

// ---------------------------------------------------------------------------
// Leave.

TEST_F(EntryTest, LeaveOnUsb) {
    selectLink(DEVICE_USB);
    openstatus = 1;
    fakeusb::reply(goodImage());
    switchOn();
    setTimer(1);
    fakeusb::reset();
    const int panel = farHandle;
    ASSERT_TRUE(uitest::press(farHandle, FAR_EXIT));
    // Leaving over USB writes only the leave byte F1, with no image traffic.
    EXPECT_EQ(fakeusb::log, std::vector<std::string>{"W:F1"});
    expectLeft(panel);
}

TEST_F(EntryTest, LeaveOnSerialClosesThePortItOpened) {
    for (int status : {0, 1}) {
        SCOPED_TRACE(status);
        freshRow();
        SimSerial serial;
        selectLink(DEVICE_RS232);
        showRemotePanel();
        // Runs with the port state flag at 0 and at 1. Leaving must set it to 1 either way.
        retStatus = status;
        const int panel = farHandle;
        ASSERT_TRUE(uitest::press(farHandle, FAR_EXIT));
        EXPECT_EQ(serial.received(1), (Bytes{0xF1}));
        EXPECT_EQ(retStatus, 1);
        // Ties the port state after leaving to the starting flag, per the message.
        EXPECT_EQ(ComBaudRate(1) >= 0, status == 1) << "closed only when it was open";
        expectLeft(panel);
    }
}

TEST_F(EntryTest, LeaveOnLanReleasesTheControlRight) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "release not acknowledged" : "release acknowledged");
        freshRow();
        SimLan lan;
        selectLink(DEVICE_LAN);
        EXPECT_EQ(switchOn(), 0);
        ASSERT_FALSE(lan.model().controlHolder().empty());
        sim::LanFaults faults;
        faults.extSilent = silent;
        lan.model().setLanFaults(faults);
        lan.model().clearLog();
        const int panel = farHandle;
        ASSERT_TRUE(uitest::press(farHandle, FAR_EXIT));
        // An acknowledged release sends "ext" once; a silent one sends it five times. The leave
        // datagram 'w', 'c', 0xF1 follows in both cases.
        std::vector<sim::Bytes> expected(silent ? 5 : 1, sim::Bytes{'e', 'x', 't', 0});
        expected.push_back({'w', 'c', 0xF1, 0, 0});
        // The entry's "ctl", 0xF0 and image request came first.
        ASSERT_TRUE(lan.peer().waitHandled(3 + expected.size()));
        EXPECT_EQ(lan.datagrams(), expected);
        // The simulator clears the holder only when it answers the release.
        EXPECT_EQ(lan.model().controlHolder().empty(), !silent);
        EXPECT_FALSE(lan.model().remote());
        expectLeft(panel);
    }
}

TEST_F(EntryTest, LeaveOnGpib) {
    SimGpib gpib;
    selectLink(DEVICE_GPIB);
    showRemotePanel();
    gpib.model().clearLog();
    const int panel = farHandle;
    ASSERT_TRUE(uitest::press(farHandle, FAR_EXIT));
    // Over GPIB, "*WR?" precedes the leave byte 0xF1, as it does for the entry byte.
    EXPECT_EQ(gpib.messages(), (std::vector<std::string>{"*WR?", std::string("wc\xF1")}));
    expectLeft(panel);
}

TEST_F(EntryTest, SwitchTurnedOffStopsTheStreamOnlyWhenTheLinkIsOpen) {
    for (int open : {1, 0}) {
        SCOPED_TRACE(open);
        freshRow();
        selectLink(DEVICE_USB);
        // With the link open, turning the switch off stops the timer and the LED. With the link
        // closed both stay on, and neither case writes to USB.
        openstatus = static_cast<char>(open);
        setTimer(1);
        SetCtrlVal(panelHandle, MAIN_REMOTE_LED, 1);
        SetCtrlVal(panelHandle, MAIN_TRANFACE_SWITCH, 1);
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANFACE_SWITCH));
        EXPECT_EQ(timerEnabled(), open == 1 ? 0 : 1);
        EXPECT_EQ(mainValue(MAIN_REMOTE_LED), open == 1 ? 0 : 1);
        EXPECT_TRUE(fakeusb::log.empty());
    }
}

} // namespace
} // namespace remotetest
