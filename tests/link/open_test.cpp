// SPDX-License-Identifier: MIT
// Link selection and settings dialogs, the USB open and every close, and the
// waveform-transmission switch, against recording doubles of Brimlink and of
// the transfers.
#include "link/arm_gpib.h"
#include "link_fixture.h"

#include "record/carve.h"

#include <cstring>

namespace linktest {
namespace {

class LinkSelect : public LinkFixture {};

// Choosing the link that is already in use must change nothing: the check accepts either that the
// ring's callback ran or that no callback is left unbound, and then requires that no popup was
// shown or left open and that the link record stays on USB.
TEST_F(LinkSelect, SameLinkDoesNothing) {
    EXPECT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_RING, DEVICE_USB) ||
                uitest::unboundCallbacks().empty());
    EXPECT_TRUE(uitest::popupStack().empty());
    EXPECT_TRUE(uitest::popupTranscript().empty());
    EXPECT_EQ(dev_record, DEVICE_USB);
}

// The refusal runs once with the timer off and once with it on, so the test can show the timer is
// paused while the message is up and then put back to whatever it was before.
TEST_F(LinkSelect, ChangeIsRefusedWhileTheDeviceIsOn) {
    for (const int timer : {0, 1}) {
        SCOPED_TRACE(timer);
        setMain(MAIN_DEVICE_SWITCH, 1);
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, timer);
        // -1 is not a valid enabled state, so a value left at -1 shows that the `during` hook
        // never ran.
        int timerDuringMessage = -1;
        uitest::PopupExpectation e =
            uitest::expectMessage("System Message", "Please turn off the current device first!");
        e.during = [&] {
            timerDuringMessage = uitest::intAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED);
        };
        uitest::expectPopup(e);
        // The ring is moved to LAN, but the refusal puts it back on USB and no LAN settings panel
        // is opened.
        ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN));
        EXPECT_EQ(timerDuringMessage, 0);
        EXPECT_EQ(mainValue(MAIN_DEVICE_RING), DEVICE_USB);
        EXPECT_EQ(mainAttr(MAIN_TIMER, ATTR_ENABLED), timer);
        EXPECT_EQ(dev_record, DEVICE_USB);
        EXPECT_TRUE(uitest::popupStack().empty()) << "no settings panel";
    }
}

TEST_F(LinkSelect, LanPanelShowsItsDefaultFirstThenTheAddress) {
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN));
    // The first panel's address is saved here so it can be compared with what the reloaded panel
    // shows later.
    const std::string panelDefault = uitest::textValue(LANPanelHandle, LAN_ADDRESS);
    EXPECT_EQ(uitest::popupStack(), std::vector<int>{LANPanelHandle});
    ASSERT_TRUE(uitest::press(LANPanelHandle, LAN_CANCEL));
    EXPECT_FALSE(uitest::isLoaded(LANPanelHandle));

    // Moving the ring away and back is what reloads the LAN panel; reselecting LAN directly would
    // be the do-nothing case above.
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_RING, DEVICE_USB));
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN));
    EXPECT_NE(panelDefault, "255.255.255.255") << "the first panel keeps its own default";
    EXPECT_EQ(uitest::textValue(LANPanelHandle, LAN_ADDRESS), "255.255.255.255");

    // OK stores at most 15 characters and pauses 1 s.
    uitest::operate(LANPanelHandle, LAN_ADDRESS, "192.168.100.200"); // no callback: the value is only stored
    // OK copies the typed address into `armip` and records exactly one pause of 1 s in the delay
    // log.
    ASSERT_TRUE(uitest::press(LANPanelHandle, LAN_OK));
    EXPECT_STREQ(armip, "192.168.100.200");
    EXPECT_EQ(uitest::delays(), std::vector<double>{1.0});
}

// A 25-character entry must come out of OK truncated to 15 characters or fewer in `armip`.
TEST_F(LinkSelect, OverlongAddressNeverOverrunsTheBuffer) {
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_RING, DEVICE_LAN));
    SetCtrlVal(LANPanelHandle, LAN_ADDRESS, "1234567890.1234567890.123");
    ASSERT_TRUE(uitest::press(LANPanelHandle, LAN_OK));
    EXPECT_LE(std::strlen(armip), 15u);
}

// The high-speed text is made visible first, so hiding it is a change the test can see; choosing
// RS-232 must hide both USB speed texts.
TEST_F(LinkSelect, SerialPanelShowsTheSettingsAndHidesTheUsbTexts) {
    SetCtrlAttribute(panelHandle, MAIN_SPEED_HIGH_MSG, ATTR_VISIBLE, 1);
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_RING, DEVICE_RS232));
    EXPECT_EQ(mainAttr(MAIN_SPEED_HIGH_MSG, ATTR_VISIBLE), 0);
    EXPECT_EQ(mainAttr(MAIN_SPEED_FULL_MSG, ATTR_VISIBLE), 0);
    // The serial dialog starts with port and baud index both at 1; the values set on the dialog
    // only reach `si_select` and `baudrate` when OK is pressed.
    EXPECT_EQ(uitest::intValue(siHandle, SI_PORT), 1);
    EXPECT_EQ(uitest::intValue(siHandle, SI_BAUD), 1);
    uitest::operate(siHandle, SI_PORT, 3); // no callback: the value is only stored
    uitest::operate(siHandle, SI_BAUD, 11); // no callback: the value is only stored
    ASSERT_TRUE(uitest::press(siHandle, SI_OK_BUTTON));
    EXPECT_EQ(si_select, 3);
    EXPECT_EQ(baudrate, 11);
    EXPECT_EQ(dev_record, DEVICE_RS232);
}

TEST_F(LinkSelect, GpibPanelStoresBoardAndAddressAndRereadsTheRing) {
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_RING, DEVICE_GPIB));
    uitest::operate(GPIBPanelHandle, GPIB_BOARD, 3); // no callback: the value is only stored
    uitest::operate(GPIBPanelHandle, GPIB_ADDRESS, 7); // no callback: the value is only stored
    // CurrentDevice is set to a value no ring entry has, so that DEVICE_GPIB afterwards proves OK
    // read the ring again instead of keeping the old value.
    CurrentDevice = 99;
    ASSERT_TRUE(uitest::press(GPIBPanelHandle, GPIB_OK));
    EXPECT_EQ(BdNum, 3);
    EXPECT_EQ(DevAddr, 7);
    EXPECT_EQ(CurrentDevice, DEVICE_GPIB);

    // After switching to USB and back, the reloaded GPIB panel must show the stored board and
    // address, 3 and 7, not its defaults.
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_RING, DEVICE_USB));
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_RING, DEVICE_GPIB));
    EXPECT_EQ(uitest::intValue(GPIBPanelHandle, GPIB_BOARD), 3);
    EXPECT_EQ(uitest::intValue(GPIBPanelHandle, GPIB_ADDRESS), 7);
}

// ---------------------------------------------------------------------------

class LinkUsb : public LinkFixture {};

// The speed byte that the Brimlink double returns chooses the text shown: 0xCC shows the
// high-speed text, 0xDD the full-speed text, and any other value, here 0x00, shows neither.
TEST_F(LinkUsb, OpenPerSpeedAnswer) {
    struct Case {
        unsigned char speed;
        int highShown, fullShown; // main panel texts 55 and 73 afterwards
    };
    const Case cases[] = {{0xCC, 1, 0}, {0xDD, 0, 1}, {0x00, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.speed));
        // Each case gets a fresh main panel while module state carries over; reset() then re-arms
        // the doubles and clears the call log, so only this case's open is compared.
        reshowMainPanel();
        SetCtrlAttribute(panelHandle, MAIN_SPEED_HIGH_MSG, ATTR_VISIBLE, 0);
        SetCtrlAttribute(panelHandle, MAIN_SPEED_FULL_MSG, ATTR_VISIBLE, 0);
        linkfake::reset();
        linkfake::speedAnswer = c.speed;

        ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 1));

        // Every open logs the same sequence: the open call, ten 0x2C writes, the Brimlink double's
        // "B" entry, and then one frame fetch, whatever the speed answer.
        std::vector<std::string> expected{"O"};
        for (int i = 0; i < 10; ++i) {
            expected.emplace_back("W:2C");
        }
        expected.emplace_back("B");
        expected.emplace_back("FtransFunction");
        EXPECT_EQ(linkfake::calls, expected);
        EXPECT_EQ(SpeedFlag, c.speed);
        EXPECT_EQ(openstatus, 1);
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 1);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), 1);
        EXPECT_EQ(mainAttr(MAIN_SPEED_HIGH_MSG, ATTR_VISIBLE), c.highShown);
        EXPECT_EQ(mainAttr(MAIN_SPEED_FULL_MSG, ATTR_VISIBLE), c.fullShown);
        // The open pauses twice, 0.2 s and then 1.0 s, and both notices it shows are closed by the
        // time it returns.
        EXPECT_EQ(uitest::delays(), (std::vector<double>{0.2, 1.0}));
        EXPECT_TRUE(uitest::popupStack().empty()) << "both notices are gone";
        EXPECT_EQ(mainAttr(MAIN_TRANFACE_SWITCH, ATTR_CTRL_MODE), VAL_NORMAL);
    }
}

TEST_F(LinkUsb, DeviceNotFound) {
    linkfake::openUsbResult = 0;
    // receive_flag is preset to 1 so that the failed open can be seen to clear it.
    receive_flag = 1;
    uitest::expectPopup(uitest::expectMessage(
        "System Message", "Overtime! \nPlease check the configuration and connection of USB!"));
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 1));
    // When OpenUsb returns 0, only the open call is logged: nothing is written and no frame is
    // fetched, and the switch, LED and openstatus all end at 0.
    EXPECT_EQ(linkfake::calls, std::vector<std::string>{"O"});
    EXPECT_EQ(receive_flag, 0);
    EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 0);
    EXPECT_EQ(mainValue(MAIN_LINK_LED), 0);
    EXPECT_EQ(openstatus, 0);
}

// The close runs twice, once with USB open and once with it closed; only the open case may send
// anything to the device.
TEST_F(LinkUsb, CloseSendsOneDisconnectOnlyWhenUsbIsOpen) {
    for (const int open : {1, 0}) {
        SCOPED_TRACE(open);
        linkfake::reset();
        openstatus = static_cast<char>(open);
        retStatus = 1;
        // All six switches and LEDs, plus the timer, start on, so the close has to reset every one
        // of them.
        for (const int c : {MAIN_DEVICE_SWITCH, MAIN_LINK_LED, MAIN_REMOTE_LED,
                            MAIN_TRANDATA_SWITCH, MAIN_TRANSFER_LED, MAIN_TRANFACE_SWITCH}) {
            setMain(c, 1);
        }
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1);
        ASSERT_TRUE(uitest::operate(panelHandle, MAIN_DEVICE_SWITCH, 0));
        // An open link sends exactly one 0xF3 byte, followed by the double's "C" entry; a closed
        // link leaves the log empty.
        EXPECT_EQ(linkfake::calls,
                  open ? (std::vector<std::string>{"W:F3", "C"}) : std::vector<std::string>{});
        EXPECT_EQ(openstatus, 0);
        // TranDataStatus still reads 1 afterwards, which shows the close reads the switches before
        // it resets them.
        EXPECT_EQ(TranDataStatus, 1) << "switches read before they are reset";
        for (const int c : {MAIN_DEVICE_SWITCH, MAIN_LINK_LED, MAIN_REMOTE_LED,
                            MAIN_TRANDATA_SWITCH, MAIN_TRANSFER_LED, MAIN_TRANFACE_SWITCH}) {
            EXPECT_EQ(mainValue(c), 0) << "control " << c;
        }
        EXPECT_EQ(mainAttr(MAIN_TIMER, ATTR_ENABLED), 0);
        EXPECT_TRUE(uitest::popupTranscript().empty());
    }
}

// ---------------------------------------------------------------------------

class LinkTransmission : public LinkFixture {
protected:
    // Each transmission test starts with USB chosen and on, openstatus at 1, and all three markers
    // visible, so hiding them is a change the test can see.
    void SetUp() override {
        LinkFixture::SetUp();
        setMain(MAIN_DEVICE_RING, DEVICE_USB);
        setMain(MAIN_DEVICE_SWITCH, 1);
        openstatus = 1;
        for (const int marker : {MAIN_MARKER_CH1, MAIN_MARKER_CH2, MAIN_MARKER_MATH}) {
            SetCtrlAttribute(panelHandle, marker, ATTR_VISIBLE, 1);
        }
    }
    // This is true only when all three markers are visible at once.
    bool markersVisible() {
        return mainAttr(MAIN_MARKER_CH1, ATTR_VISIBLE) == 1 &&
               mainAttr(MAIN_MARKER_CH2, ATTR_VISIBLE) == 1 &&
               mainAttr(MAIN_MARKER_MATH, ATTR_VISIBLE) == 1;
    }
};

// Two cases are refused: the device switch off, or the remote-control switch on. Each must put the
// waveform switch back to 0, call no double and leave the markers as they were.
TEST_F(LinkTransmission, RefusalsSendNothing) {
    struct Case {
        int device, face;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, "Please turn on the device!"},
        {1, 1, "Please close the FarControl first!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        linkfake::reset();
        setMain(MAIN_DEVICE_SWITCH, c.device);
        setMain(MAIN_TRANFACE_SWITCH, c.face);
        uitest::expectPopup(uitest::expectMessage("System Message", c.message));
        ASSERT_TRUE(uitest::operate(panelHandle, MAIN_TRANDATA_SWITCH, 1));
        EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), 0);
        EXPECT_TRUE(linkfake::calls.empty());
        EXPECT_TRUE(markersVisible());
        // The popup queue is checked inside the loop, so a message left over from the first case
        // cannot satisfy the second.
        uitest::verifyPopupsDone();
    }
}

// FreshFlag 1 together with a pending recording flag: the start logs "B" and ten 0x2C writes, then
// starts the recording and clears the pending flag.
TEST_F(LinkTransmission, PeriodicStartAnnouncesAndStartsAPendingRecording) {
    FreshFlag = 1;
    carve_remb_flag = 1;
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_TRANDATA_SWITCH, 1));
    std::vector<std::string> expected{"B"};
    for (int i = 0; i < 10; ++i) {
        expected.emplace_back("W:2C");
    }
    expected.emplace_back("StartCarve");
    EXPECT_EQ(linkfake::calls, expected);
    // The timer state captured inside StartCarve is 0, which shows the recording starts before the
    // timer is enabled.
    EXPECT_EQ(linkfake::timerAtStartCarve, 0) << "recording starts before the timer";
    EXPECT_EQ(carve_remb_flag, 0);
    EXPECT_EQ(mainAttr(MAIN_TIMER, ATTR_ENABLED), 1);
    EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), 1);
    EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), 1);
    // While transmission runs, the active-channel and acquisition-mode controls are dimmed and the
    // markers are hidden.
    EXPECT_EQ(mainAttr(MAIN_ACTIVE_CHANNEL, ATTR_DIMMED), 1);
    EXPECT_EQ(mainAttr(MAIN_ACQ_MODE, ATTR_DIMMED), 1);
    EXPECT_FALSE(markersVisible());
}

// With FreshFlag 0, one frame is fetched, and status byte 3 (packet count) and byte 18
// (interpolation) choose what follows. Interpolation 1 reads screen data, 0 and 2 read the record,
// and 0 packets shows the no-channel view and leaves the switch on.
TEST_F(LinkTransmission, SingleTransferFollowsTheStatusBlock) {
    struct Case {
        int packets;      // status byte 3
        int interpolation; // status byte 18
        const char* transfer;
        unsigned short total;
        int stillOn;
    };
    const Case cases[] = {
        {80, 0, "StransferData", 80, 0},
        {97, 0, "StransferData", 314, 0},
        {80, 1, "InsertData", 80, 0},
        {80, 2, "StransferData", 80, 0},
        {0, 0, "NoChannelProcess", 0, 1},
    };
    FreshFlag = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transfer);
        linkfake::reset();
        // The fake FtransFunction copies frameStatus into FtransStatus, which is how these two
        // bytes reach the code under test.
        linkfake::frameStatus[3] = static_cast<unsigned char>(c.packets);
        linkfake::frameStatus[18] = static_cast<unsigned char>(c.interpolation);
        // The switch is put back to 0 before each case so that operating it to 1 is a real change.
        setMain(MAIN_TRANDATA_SWITCH, 0);
        ASSERT_TRUE(uitest::operate(panelHandle, MAIN_TRANDATA_SWITCH, 1));
        ASSERT_GE(linkfake::calls.size(), 3u);
        EXPECT_EQ(linkfake::calls[linkfake::calls.size() - 2], "FtransFunction");
        EXPECT_EQ(linkfake::calls.back(), c.transfer);
        // TotalPacknum follows the packet byte except in the 97-packet case, which expects 314.
        EXPECT_EQ(TotalPacknum, c.total);
        EXPECT_EQ(ch1sts.insert, c.interpolation);
        EXPECT_EQ(ch2sts.insert, c.interpolation);
        EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), c.stillOn);
        EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), c.stillOn);
        // A single transfer never enables the timer, whichever branch it takes.
        EXPECT_EQ(mainAttr(MAIN_TIMER, ATTR_ENABLED), 0);
    }
}

// Switching off stops the recording already in progress, then makes one transfer chosen by
// ch2sts.insert, here 1, so InsertData runs. No frame is fetched first.
TEST_F(LinkTransmission, SwitchingOffMakesOneFinalTransferWithoutAFrame) {
    setMain(MAIN_TRANDATA_SWITCH, 1);
    setMain(MAIN_TRANSFER_LED, 1);
    SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1);
    carve_ing_flag = 1;
    ch2sts.insert = 1;
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_TRANDATA_SWITCH, 0));
    EXPECT_EQ(linkfake::calls, (std::vector<std::string>{"StopCarve", "InsertData"}));
    EXPECT_EQ(mainAttr(MAIN_TIMER, ATTR_ENABLED), 0);
    EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), 0);

    // Link closed: nothing at all.
    linkfake::reset();
    // With openstatus 0, switching off calls no double at all.
    openstatus = 0;
    setMain(MAIN_TRANDATA_SWITCH, 1);
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_TRANDATA_SWITCH, 0));
    EXPECT_TRUE(linkfake::calls.empty());
}

// On RS-232 the waveform switch asks for a serial record instead. With ComN 0 the request fails
// with the invalid-port message, M_disp is cleared, no USB bytes are written, and the LED and
// device switch end off.
TEST_F(LinkTransmission, SerialLinkAsksForARecordInstead) {
    testsupport::log_check().expectError("does not exist");
    setMain(MAIN_DEVICE_RING, DEVICE_RS232);
    M_disp = 1;
    ComN = 0; // no port yet: the request fails with the port message
    uitest::expectPopup(uitest::expectMessage(
        "System Message", "Invalid Port!\n(Range 1 to 8 or \nNot available in this computer)."));
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_TRANDATA_SWITCH, 1));
    EXPECT_EQ(M_disp, 0);
    EXPECT_TRUE(linkfake::usbBytes().empty()) << "no begin bytes on RS-232";
    EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), 0);
    EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 0);
}

} // namespace
} // namespace linktest
