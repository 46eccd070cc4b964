// SPDX-License-Identifier: MIT
// The lost-instrument rule across the three periodic streams (waveform frames,
// the parameter panel's measurements, the remote panel's screen images) on LAN
// and USB, end to end through the timer tick against the simulated
// instrument: the third fetch in a row that exchanges nothing ends the
// transfer once, with the switches, lamps, timer, link and panels as the rule
// leaves them; a refused block is an answer; the streams share one count, and
// each stream's start begins it again; the instrument comes back once the
// device switch is turned on again. RS-232 and GPIB keep their own rules.
#include "remote_fixture.h"
#include "sim_links.h"

#include "acquisition/periodic_fetch.h"
#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "link/arm_net.h"
#include "link/opendev.h"
#include "platform/serial.h"
#include "record/carve.h"
#include "reports/para.h"
#include "reports/reports.h"
#include "shell/main.h"
#include "sim/clock.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"
#include "sim/serial_peer.h"
#include "sim/usb/in_process_usb.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sim = kelvra::sim;

namespace remotetest {
namespace {

constexpr char kLostText[] = "Error in connection!\nPlease turn off Kelvra then check it!";
constexpr char kSaveText[] = "Do you want to save the wave transcribed?    ";

enum class Stream { Frames, Parameters, Screen };
enum class Link { Lan, UsbHigh, UsbFull, Rs232, Gpib };

struct LostRow {
    const char* name;
    Stream stream; // the stream started first
    Link link;
    // The steps after a first good tick. A tick, with what the instrument
    // does on it: 'g' answers, 'r' answers with a bad marker, 's' stays
    // silent. Or what the person does between two ticks, the instrument
    // answering: 'o' stops the running stream and starts it again; 'F', 'P',
    // 'S' leave it and start the waveform frames, the parameters, the screen
    // stream; 'x' switches the waveform off while the instrument stays silent
    // on the last screen-frame read, then on again.
    const char* steps;
    int lostAt; // 1-based step of `steps` that ends the transfer, 0 for none
    const char* why;
};

class LostInstrumentTest : public RemoteTest, public ::testing::WithParamInterface<LostRow> {
  protected:
    void SetUp() override {
        RemoteTest::SetUp();
        model_ = std::make_shared<sim::InstrumentModel>(std::make_shared<sim::VirtualClock>());
    }
    void TearDown() override {
        lan_.reset();
        serial_.reset();
        gpib_.reset();
        sim::detachInProcessUsb();
        RemoteTest::TearDown();
    }

    // The instrument as the row uses it: demo waveforms, on USB the row's
    // speed mode, and an interpolating instrument for a row that switches
    // the waveform off on a silent one (the switch's last transfer is then
    // the screen frame).
    void setUpInstrument() {
        instrument().useDemoWaveforms();
        if (std::strchr(GetParam().steps, 'x') != nullptr) {
            sim::StatusFields status = instrument().status();
            status.interpolation = 1;
            instrument().setStatus(status);
        }
        const Link link = GetParam().link;
        if (link == Link::UsbHigh || link == Link::UsbFull) {
            sim::UsbFaults faults;
            faults.speedAnswer = link == Link::UsbHigh ? sim::kSpeedHigh : sim::kSpeedFull;
            instrument().setUsbFaults(faults);
        }
    }
    // The model behind the row's link (GPIB's lives in the simulator's
    // library).
    sim::InstrumentModel& instrument() { return gpib_ ? gpib_->model() : *model_; }
    void openLink() {
        const Link link = GetParam().link;
        int device = DEVICE_USB;
        switch (link) {
        case Link::Lan:
            lan_ = std::make_unique<sim::LanPeer>(model_);
            ASSERT_EQ(lan_->start(sim::LanPeer::Options{}), 0);
            std::strcpy(armip, "127.0.0.1");
            lan_local_port = 0;
            lan_instrument_port = lan_->port();
            lan_attempt_timeout_ms = 5; // a silent packet costs 20 x 5 ms
            device = DEVICE_LAN;
            break;
        case Link::UsbHigh:
        case Link::UsbFull:
            sim::attachInProcessUsb(model_);
            break;
        case Link::Rs232:
            // The device switch opens COM1, the first port of the choice.
            serial_ = std::make_unique<sim::SerialPeer>(model_);
            ASSERT_EQ(serial_->start(), 0);
            SetComDevicePath(1, serial_->slavePath().c_str());
            SetComReadTimeouts(0.3, 0.1, 0);
            device = DEVICE_RS232;
            break;
        case Link::Gpib:
            gpib_ = std::make_unique<SimGpib>();
            // The device switch asks the instrument again.
            uitest::expectPopup(uitest::expectMessage("Find the device!"));
            device = DEVICE_GPIB;
            break;
        }
        setUpInstrument();
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, device);
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
        ASSERT_EQ(mainValue(MAIN_LINK_LED), 1);
    }
    // Starts `stream` as the user does, opening its panel unless it is open;
    // the timer then runs.
    void startStream(Stream stream) {
        current_ = stream;
        switch (stream) {
        case Stream::Frames:
            FreshFlag = 1;
            ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
            break;
        case Stream::Parameters:
            if (!uitest::isLoaded(paraHandle)) {
                ASSERT_TRUE(uitest::chooseMenu(panelHandle, MENU_PARAMETERS));
                ASSERT_TRUE(uitest::isLoaded(paraHandle));
                ASSERT_TRUE(uitest::operate(paraHandle, PARA_CHANNEL_RING, 0));
            }
            ASSERT_TRUE(uitest::press(paraHandle, PARA_PERIODIC));
            ASSERT_EQ(para_flag, 1);
            break;
        case Stream::Screen:
            if (!uitest::isLoaded(farHandle)) {
                if (GetParam().link == Link::Gpib) {
                    uitest::expectPopup(uitest::expectMessage("System Message"));
                }
                ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANFACE_SWITCH));
                ASSERT_TRUE(uitest::isLoaded(farHandle));
            }
            ASSERT_TRUE(uitest::press(farHandle, FAR_SERIAL));
            break;
        }
        ASSERT_EQ(timerEnabled(), 1);
    }
    // The person stops the running stream: the waveform switch off (a
    // recording running ends, unsaved), the Periodic toggle or the stream
    // switch off; `leave` closes the stream's panel instead.
    void stopStream(bool leave) {
        switch (current_) {
        case Stream::Frames:
            if (carve_ing_flag == 1) {
                uitest::expectPopup(uitest::expectConfirm(VAL_NO, "System Message", kSaveText));
                recordingHeld_ = false;
            }
            ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
            ASSERT_EQ(mainValue(MAIN_TRANSFER_LED), 0);
            break;
        case Stream::Parameters:
            ASSERT_TRUE(uitest::press(paraHandle, leave ? PARA_CLOSE : PARA_PERIODIC));
            ASSERT_EQ(para_flag, 0);
            break;
        case Stream::Screen:
            ASSERT_TRUE(uitest::press(farHandle, leave ? FAR_EXIT : FAR_SERIAL));
            break;
        }
        ASSERT_EQ(timerEnabled(), 0);
    }
    // What the person does between two ticks (a step other than 'g', 'r',
    // 's'), the instrument answering.
    void personStep(char step) {
        behave('g');
        switch (step) {
        case 'o':
            stopStream(false);
            startStream(current_);
            break;
        case 'x': {
            ASSERT_EQ(current_, Stream::Frames);
            const std::vector<uitest::PlotInfo> shown = uitest::plots(panelHandle, MAIN_GRAPH);
            ASSERT_FALSE(shown.empty());
            instrument().clearLog();
            instrument().queueUsbReplies({sim::UsbReply::NoReply});
            stopStream(false);
            // A screen frame that never came is not acknowledged, and the
            // graph keeps the last frame shown.
            EXPECT_EQ(instrument().count(sim::Link::Usb, sim::LogKind::Command, {0xDC}), 0u);
            const std::vector<uitest::PlotInfo> kept = uitest::plots(panelHandle, MAIN_GRAPH);
            ASSERT_EQ(kept.size(), shown.size());
            for (std::size_t i = 0; i < kept.size(); ++i) {
                EXPECT_EQ(kept[i].y, shown[i].y) << "plot " << i;
            }
            startStream(Stream::Frames);
            break;
        }
        default:
            stopStream(true);
            startStream(step == 'F' ? Stream::Frames
                                    : (step == 'P' ? Stream::Parameters : Stream::Screen));
            break;
        }
    }
    static bool isTick(char step) { return step == 'g' || step == 'r' || step == 's'; }
    // The running stream's panel: the one its close leaves discarded.
    int streamPanel() const {
        switch (current_) {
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
        sim::BlockFaults block;
        block.badMarker = how == 'r';
        block.badImageMarker = how == 'r';
        instrument().setBlockFaults(block);
        switch (GetParam().link) {
        case Link::Lan: {
            sim::LanFaults faults = instrument().lanFaults();
            faults.blockSilent = how == 's';
            instrument().setLanFaults(faults);
            break;
        }
        case Link::UsbHigh:
        case Link::UsbFull:
            if (how == 's') {
                // A frame fetch reads up to frame_read_limit times, the others once.
                const int reads = current_ == Stream::Frames ? frame_read_limit : 1;
                instrument().queueUsbReplies(std::vector<sim::UsbReply>(
                    static_cast<std::size_t>(reads), sim::UsbReply::NoReply));
            }
            break;
        case Link::Rs232: {
            sim::SerialFaults faults;
            faults.measurementSilent = how == 's';
            instrument().setSerialFaults(faults);
            break;
        }
        case Link::Gpib: {
            sim::GpibFaults faults;
            if (how == 's') {
                faults.delivery = sim::GpibFaults::Delivery::Nothing;
            }
            instrument().setGpibFaults(faults);
            break;
        }
        }
    }
    // One tick of the main timer; true when the stream took new data.
    bool tickStored() {
        std::fill(std::begin(FtransWaveCh1), std::end(FtransWaveCh1), 1000.0);
        para[0] = -1.0F;
        face[38400] = 0;
        EXPECT_TRUE(uitest::tick());
        switch (current_) {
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
        if (current_ == Stream::Frames) {
            EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), on);
            EXPECT_EQ(mainValue(MAIN_TRANSFER_LED), on);
        } else {
            EXPECT_EQ(uitest::isLoaded(streamPanel()), on == 1);
        }
        if (current_ == Stream::Parameters) {
            EXPECT_EQ(para_flag, on);
        }
        if (current_ == Stream::Screen) {
            EXPECT_EQ(mainValue(MAIN_TRANFACE_SWITCH), on);
            EXPECT_EQ(mainValue(MAIN_REMOTE_LED), on);
        }
    }

    std::shared_ptr<sim::InstrumentModel> model_;
    std::unique_ptr<sim::LanPeer> lan_;
    std::unique_ptr<sim::SerialPeer> serial_;
    std::unique_ptr<SimGpib> gpib_;
    Stream current_ = Stream::Frames;
    // A recording held from before the first start; the waveform switch's off
    // ends it.
    bool recordingHeld_ = true;
};

TEST_P(LostInstrumentTest, ThirdFetchInARowThatExchangesNothingEndsTheTransferOnce) {
    testsupport::log_check().expectError("instrument lost on link");
    const LostRow& row = GetParam();
    SCOPED_TRACE(row.why);
    openLink();
    // A recording held from an earlier transfer; the frame stream records on.
    carve_remb_flag = row.stream == Stream::Frames ? 1 : 0;
    if (row.stream != Stream::Frames) {
        StartCarve();
    }
    startStream(row.stream);
    ASSERT_TRUE(tickStored());
    ASSERT_NE(carve_data, nullptr);
    const int recording = carve_ing_flag;

    // The popups the person's steps brought (a recording's save question).
    std::size_t popupsBefore = 0;
    const std::string steps = row.steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const int at = static_cast<int>(i) + 1;
        SCOPED_TRACE("step " + std::to_string(at) + " '" + steps[i] + "'");
        if (!isTick(steps[i])) {
            personStep(steps[i]);
            popupsBefore = uitest::popupTranscript().size();
            continue;
        }
        behave(steps[i]);
        if (at == row.lostAt) {
            uitest::expectPopup(uitest::expectMessage("System Message", kLostText));
        }
        EXPECT_EQ(tickStored(), steps[i] == 'g');
        if (at == row.lostAt) {
            break;
        }
        EXPECT_EQ(lostMessages(), 0u);
        expectOnLine(1);
        if (recordingHeld_) {
            EXPECT_EQ(carve_ing_flag, recording);
        }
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
    EXPECT_EQ(uitest::popupTranscript().size(), popupsBefore + 1) << "one message, nothing else";
    expectOnLine(0);
    EXPECT_EQ(carve_ing_flag, 0) << "a recording is paused";
    if (recordingHeld_) {
        EXPECT_NE(carve_data, nullptr) << "and keeps its frames";
    }
    if (row.link == Link::Lan) {
        EXPECT_EQ(socketfd, -1);
        EXPECT_EQ(arm_retvalue, -1);
    } else {
        EXPECT_EQ(openstatus, 0);
    }
    EXPECT_FALSE(uitest::tick()) << "the timer is off";

    // The instrument is back, started afresh (so on LAN it holds no control
    // right for the closed socket); the user turns the device on and starts
    // the stream again, which begins a new count: one silent fetch ends
    // nothing.
    model_->reset();
    setUpInstrument();
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
    ASSERT_EQ(mainValue(MAIN_LINK_LED), 1);
    startStream(current_);
    behave('s');
    EXPECT_FALSE(tickStored());
    behave('g');
    EXPECT_TRUE(tickStored());
    EXPECT_TRUE(tickStored());
    expectOnLine(1);
    EXPECT_EQ(lostMessages(), 1u);

    if (recordingHeld_) {
        // Ending the held recording still offers it for saving.
        uitest::expectPopup(uitest::expectConfirm(VAL_NO, "System Message", kSaveText));
        StopCarve();
        EXPECT_EQ(carve_data, nullptr);
    }
}

constexpr LostRow kRows[] = {
    {"FramesLanSilent", Stream::Frames, Link::Lan, "sss", 3, "three silent fetches"},
    {"FramesLanRefusedIsAnAnswer", Stream::Frames, Link::Lan, "ssrssgsss", 9,
     "a refused block breaks the run as a good one does"},
    {"FramesUsbSilent", Stream::Frames, Link::UsbHigh, "sss", 3, "three silent fetches"},
    {"FramesUsbRefusedIsAnAnswer", Stream::Frames, Link::UsbFull, "rrrrssrss", 0,
     "refusals never add up to a loss"},
    {"ParametersLanSilent", Stream::Parameters, Link::Lan, "sss", 3, "three silent fetches"},
    {"ParametersLanRefusedIsAnAnswer", Stream::Parameters, Link::Lan, "ssrsrss", 0,
     "refusals never add up to a loss"},
    {"ParametersUsbSilent", Stream::Parameters, Link::UsbHigh, "ssgsss", 6,
     "a good fetch starts the run again"},
    {"ParametersUsbRefusedIsAnAnswer", Stream::Parameters, Link::UsbFull, "srsrsss", 7,
     "a refused block breaks the run as a good one does"},
    {"ScreenLanSilent", Stream::Screen, Link::Lan, "sss", 3, "three silent fetches"},
    {"ScreenLanRefusedIsAnAnswer", Stream::Screen, Link::Lan, "rssrsgss", 0,
     "refusals never add up to a loss"},
    {"ScreenUsbSilent", Stream::Screen, Link::UsbFull, "sgssss", 5,
     "a good fetch starts the run again"},
    {"ScreenUsbRefusedIsAnAnswer", Stream::Screen, Link::UsbHigh, "ssrsss", 6,
     "a refused block breaks the run as a good one does"},
    // A stream's start begins a new run.
    {"ParametersLanRestartCountsAfresh", Stream::Parameters, Link::Lan, "ssosss", 6,
     "the Periodic toggle off and on again: the two silent fetches before it do not count"},
    {"ParametersUsbRestartCountsAfresh", Stream::Parameters, Link::UsbHigh, "ssosss", 6,
     "the Periodic toggle off and on again: the two silent fetches before it do not count"},
    {"ScreenLanRestartCountsAfresh", Stream::Screen, Link::Lan, "ssosss", 6,
     "the stream switch off and on again: the two silent fetches before it do not count"},
    {"ScreenUsbRestartCountsAfresh", Stream::Screen, Link::UsbFull, "ssosss", 6,
     "the stream switch off and on again: the two silent fetches before it do not count"},
    {"FramesLanRestartCountsAfresh", Stream::Frames, Link::Lan, "ssosss", 6,
     "the waveform switch off and on again: the two silent fetches before it do not count"},
    {"FramesUsbRestartCountsAfresh", Stream::Frames, Link::UsbHigh, "ssosss", 6,
     "the waveform switch off and on again: the two silent fetches before it do not count"},
    // One count for every stream, within one loss.
    {"ParametersToScreenLan", Stream::Parameters, Link::Lan, "ssSsss", 6,
     "the person leaves the measurements for the screen: its third silent fetch ends it"},
    {"ScreenToFramesUsb", Stream::Screen, Link::UsbHigh, "sFsss", 5,
     "the person leaves the screen for the waveform: its third silent fetch ends it"},
    {"FramesToParametersLan", Stream::Frames, Link::Lan, "ssPsss", 6,
     "the person leaves the waveform for the measurements: their third silent fetch ends it"},
    {"AllThreeStreamsUsb", Stream::Parameters, Link::UsbFull, "sSsFsPsss", 9,
     "one silent fetch on each stream in turn, then three on the measurements"},
    {"AllThreeStreamsNoLossUsb", Stream::Screen, Link::UsbHigh, "ssPssFssSss", 0,
     "two silent fetches on each stream in turn never make a loss"},
    // The waveform's last transfer on an instrument that went silent.
    {"FramesUsbOffOnASilentInstrument", Stream::Frames, Link::UsbHigh, "sxsss", 5,
     "the screen frame the switch's off reads never comes: not acknowledged, nothing drawn"},
    // RS-232 keeps its own rule: a read that times out is no loss.
    {"ParametersRs232SilentIsNoLoss", Stream::Parameters, Link::Rs232, "ssssss", 0,
     "silent RS-232 reads never end the link by the LAN and USB rule"},
};

INSTANTIATE_TEST_SUITE_P(Streams, LostInstrumentTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<LostRow>& row) {
                             return std::string(row.param.name);
                         });

// GPIB ends a silent instrument in its own block read, at the first fetch,
// with the same message. The LAN and USB rule stays out of it: its count does
// not move, and the stream's panel is left as the GPIB read leaves it.
class GpibOwnRuleTest : public LostInstrumentTest {};

TEST_P(GpibOwnRuleTest, SilentFetchIsEndedByTheGpibReadAlone) {
    const LostRow& row = GetParam();
    SCOPED_TRACE(row.why);
    openLink();
    startStream(row.stream);
    ASSERT_TRUE(tickStored());

    behave('s');
    uitest::expectPopup(uitest::expectMessage("System Message", kLostText));
    testsupport::log_check().expectError("no full reply after 3 repeats");
    EXPECT_FALSE(tickStored());
    EXPECT_EQ(lostMessages(), 1u);
    EXPECT_EQ(periodic_fetch_failures(), 0) << "the LAN and USB count does not move on GPIB";
    EXPECT_EQ(timerEnabled(), 0);
    EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 0);
    EXPECT_EQ(mainValue(MAIN_LINK_LED), 0);
    EXPECT_TRUE(uitest::isLoaded(streamPanel())) << "the GPIB read leaves the panel up";
}

constexpr LostRow kGpibRows[] = {
    {"Parameters", Stream::Parameters, Link::Gpib, "s", 1, "the periodic measurements on GPIB"},
    {"Screen", Stream::Screen, Link::Gpib, "s", 1, "the screen stream on GPIB"},
};

INSTANTIATE_TEST_SUITE_P(Streams, GpibOwnRuleTest, ::testing::ValuesIn(kGpibRows),
                         [](const ::testing::TestParamInfo<LostRow>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace remotetest
