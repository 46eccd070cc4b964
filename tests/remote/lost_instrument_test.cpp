// SPDX-License-Identifier: MIT
// The lost-instrument rule across the three periodic streams (waveform frames,
// the parameter panel's measurements, the remote panel's screen images) on LAN
// and USB, end to end through the timer tick against the simulated
// instrument: the third fetch in a row that exchanges nothing ends the
// transfer once, with the switches, lamps, timer, link and panels as the rule
// leaves them; a refused block is an answer; the instrument comes back once
// the device switch is turned on again.
#include "remote_fixture.h"

#include "acquisition/periodic_fetch.h"
#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "link/arm_net.h"
#include "link/opendev.h"
#include "record/carve.h"
#include "reports/para.h"
#include "reports/reports.h"
#include "shell/main.h"
#include "sim/clock.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"
#include "sim/usb/in_process_usb.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace sim = kelvra::sim;

namespace remotetest {
namespace {

constexpr char kLostText[] = "Error in connection!\nPlease turn off Kelvra then check it!";

enum class Stream { Frames, Parameters, Screen };
enum class Link { Lan, UsbHigh, UsbFull };

struct LostRow {
    const char* name;
    Stream stream;
    Link link;
    // What the instrument does at each tick after a first good one: 'g'
    // answers, 'r' answers with a bad marker, 's' stays silent.
    const char* ticks;
    int lostAt; // 1-based tick of `ticks` that ends the transfer, 0 for none
};

class LostInstrumentTest : public RemoteTest, public ::testing::WithParamInterface<LostRow> {
  protected:
    void SetUp() override {
        RemoteTest::SetUp();
        model_ = std::make_shared<sim::InstrumentModel>(std::make_shared<sim::VirtualClock>());
    }
    void TearDown() override {
        lan_.reset();
        sim::detachInProcessUsb();
        RemoteTest::TearDown();
    }

    // The instrument as the row uses it: demo waveforms, and on USB the row's
    // speed mode.
    void setUpInstrument() {
        model_->useDemoWaveforms();
        if (GetParam().link != Link::Lan) {
            sim::UsbFaults faults;
            faults.speedAnswer = GetParam().link == Link::UsbHigh ? sim::kSpeedHigh : sim::kSpeedFull;
            model_->setUsbFaults(faults);
        }
    }
    void openLink() {
        setUpInstrument();
        const Link link = GetParam().link;
        if (link == Link::Lan) {
            lan_ = std::make_unique<sim::LanPeer>(model_);
            ASSERT_EQ(lan_->start(sim::LanPeer::Options{}), 0);
            std::strcpy(armip, "127.0.0.1");
            lan_local_port = 0;
            lan_instrument_port = lan_->port();
            lan_attempt_timeout_ms = 5; // a silent packet costs 20 x 5 ms
        } else {
            sim::attachInProcessUsb(model_);
        }
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, link == Link::Lan ? DEVICE_LAN : DEVICE_USB);
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
        ASSERT_EQ(mainValue(MAIN_LINK_LED), 1);
    }
    // Starts the row's stream as the user does; the timer then runs.
    void startStream() {
        switch (GetParam().stream) {
        case Stream::Frames:
            FreshFlag = 1;
            ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
            break;
        case Stream::Parameters:
            ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_PARAMETERS));
            ASSERT_TRUE(uitest::isLoaded(paraHandle));
            ASSERT_TRUE(uitest::operate(paraHandle, PARA_CHANNEL_RING, 0));
            ASSERT_TRUE(uitest::press(paraHandle, PARA_PERIODIC));
            ASSERT_EQ(para_flag, 1);
            break;
        case Stream::Screen:
            ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANFACE_SWITCH));
            ASSERT_TRUE(uitest::isLoaded(farHandle));
            ASSERT_TRUE(uitest::press(farHandle, FAR_SERIAL));
            break;
        }
        ASSERT_EQ(timerEnabled(), 1);
    }
    // The row's panel: the one its close leaves discarded.
    int streamPanel() const {
        switch (GetParam().stream) {
        case Stream::Parameters:
            return paraHandle;
        case Stream::Screen:
            return farHandle;
        case Stream::Frames:
            break;
        }
        return panelHandle;
    }
    // How the instrument answers the next fetch.
    void behave(char how) {
        const Stream stream = GetParam().stream;
        sim::BlockFaults block;
        block.badMarker = how == 'r';
        block.badImageMarker = how == 'r';
        model_->setBlockFaults(block);
        if (GetParam().link == Link::Lan) {
            sim::LanFaults faults = model_->lanFaults();
            faults.blockSilent = how == 's';
            model_->setLanFaults(faults);
        } else if (how == 's') {
            // A frame fetch reads up to frame_read_limit times, the others once.
            const int reads = stream == Stream::Frames ? frame_read_limit : 1;
            model_->queueUsbReplies(
                std::vector<sim::UsbReply>(static_cast<std::size_t>(reads), sim::UsbReply::NoReply));
        }
    }
    // One tick of the main timer; true when the stream took new data.
    bool tickStored() {
        std::fill(std::begin(FtransWaveCh1), std::end(FtransWaveCh1), 1000.0);
        para[0] = -1.0F;
        face[38400] = 0;
        EXPECT_TRUE(uitest::tick());
        switch (GetParam().stream) {
        case Stream::Frames:
            return FtransWaveCh1[0] != 1000.0;
        case Stream::Parameters:
            return para[0] != -1.0F;
        case Stream::Screen:
            return face[38400] == 0xAA;
        }
        return false;
    }
    std::size_t lostMessages() const {
        return static_cast<std::size_t>(
            std::count_if(uitest::popupTranscript().begin(), uitest::popupTranscript().end(),
                          [](const uitest::PopupRecord& r) { return r.text == kLostText; }));
    }
    void expectOnLine(int on) {
        for (const int ctrl : {MAIN_DEVICE_SWITCH, MAIN_LINK_LED}) {
            EXPECT_EQ(mainValue(ctrl), on) << "control " << ctrl;
        }
        EXPECT_EQ(timerEnabled(), on);
        const Stream stream = GetParam().stream;
        if (stream == Stream::Frames) {
            EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), on);
            EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), on);
        } else {
            EXPECT_EQ(uitest::isLoaded(streamPanel()), on == 1);
        }
        if (stream == Stream::Parameters) {
            EXPECT_EQ(para_flag, on);
        }
        if (stream == Stream::Screen) {
            EXPECT_EQ(mainValue(MAIN_TRANFACE_SWITCH), on);
            EXPECT_EQ(mainValue(MAIN_REMOTE_LED), on);
        }
    }

    std::shared_ptr<sim::InstrumentModel> model_;
    std::unique_ptr<sim::LanPeer> lan_;
};

TEST_P(LostInstrumentTest, ThirdFetchInARowThatExchangesNothingEndsTheTransferOnce) {
    testsupport::log_check().expectError("instrument lost on link");
    const LostRow& row = GetParam();
    openLink();
    // A recording held from an earlier transfer; the frame stream records on.
    carve_remb_flag = row.stream == Stream::Frames ? 1 : 0;
    if (row.stream != Stream::Frames) {
        StartCarve();
    }
    startStream();
    ASSERT_TRUE(tickStored());
    ASSERT_NE(carve_data, nullptr);
    const int recording = carve_ing_flag;

    const std::string ticks = row.ticks;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const int at = static_cast<int>(i) + 1;
        SCOPED_TRACE("tick " + std::to_string(at) + " '" + ticks[i] + "'");
        behave(ticks[i]);
        if (at == row.lostAt) {
            uitest::expectPopup(uitest::expectMessage("System Message", kLostText));
        }
        EXPECT_EQ(tickStored(), ticks[i] == 'g');
        if (at == row.lostAt) {
            break;
        }
        EXPECT_EQ(lostMessages(), 0u);
        expectOnLine(1);
        EXPECT_EQ(carve_ing_flag, recording);
    }
    behave('g');
    if (row.lostAt == 0) {
        EXPECT_TRUE(tickStored());
        expectOnLine(1);
        uitest::setUnexpectedPopupPolicy(uitest::UnexpectedPopup::Default);
        StopCarve();
        return;
    }

    EXPECT_EQ(lostMessages(), 1u);
    EXPECT_EQ(uitest::popupTranscript().size(), 1u) << "one message, nothing else";
    expectOnLine(0);
    EXPECT_EQ(carve_ing_flag, 0) << "a recording is paused";
    EXPECT_NE(carve_data, nullptr) << "and keeps its frames";
    if (row.link == Link::Lan) {
        EXPECT_EQ(socketfd, -1);
        EXPECT_EQ(arm_retvalue, -1);
    } else {
        EXPECT_EQ(openstatus, 0);
    }
    EXPECT_FALSE(uitest::tick()) << "the timer is off";

    // The instrument is back, started afresh (so on LAN it holds no control
    // right for the closed socket); the user turns the device on and starts
    // again.
    model_->reset();
    setUpInstrument();
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
    ASSERT_EQ(mainValue(MAIN_LINK_LED), 1);
    startStream();
    EXPECT_TRUE(tickStored());
    EXPECT_TRUE(tickStored());
    expectOnLine(1);
    EXPECT_EQ(lostMessages(), 1u);

    // Ending the held recording still offers it for saving.
    uitest::expectPopup(uitest::expectConfirm(VAL_NO, "System Message",
                                              "Do you want to save the wave transcribed?    "));
    StopCarve();
    EXPECT_EQ(carve_data, nullptr);
}

constexpr LostRow kRows[] = {
    {"FramesLanSilent", Stream::Frames, Link::Lan, "sss", 3},
    {"FramesLanRefusedIsAnAnswer", Stream::Frames, Link::Lan, "ssrssgsss", 9},
    {"FramesUsbSilent", Stream::Frames, Link::UsbHigh, "sss", 3},
    {"FramesUsbRefusedIsAnAnswer", Stream::Frames, Link::UsbFull, "rrrrssrss", 0},
    {"ParametersLanSilent", Stream::Parameters, Link::Lan, "sss", 3},
    {"ParametersLanRefusedIsAnAnswer", Stream::Parameters, Link::Lan, "ssrsrss", 0},
    {"ParametersUsbSilent", Stream::Parameters, Link::UsbHigh, "ssgsss", 6},
    {"ParametersUsbRefusedIsAnAnswer", Stream::Parameters, Link::UsbFull, "srsrsss", 7},
    {"ScreenLanSilent", Stream::Screen, Link::Lan, "sss", 3},
    {"ScreenLanRefusedIsAnAnswer", Stream::Screen, Link::Lan, "rssrsgss", 0},
    {"ScreenUsbSilent", Stream::Screen, Link::UsbFull, "sgssss", 5},
    {"ScreenUsbRefusedIsAnAnswer", Stream::Screen, Link::UsbHigh, "ssrsss", 6},
};

INSTANTIATE_TEST_SUITE_P(Streams, LostInstrumentTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<LostRow>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace remotetest
