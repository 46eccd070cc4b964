// SPDX-License-Identifier: MIT
// End to end against the simulated instrument: the user opens the device and
// switches waveform transmission on and off on the main panel, and the real
// link code, the real Brimlink algorithms over the simulator's USB port, the
// simulator's UDP peer and its GPIB library carry the transfers.
#include "acquisition/periodic_fetch.h"
#include "acquisition/usbtrans.h"
#include "acquisition/wprocess.h"
#include "common/common.h"
#include "link/Udp.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "link/opendev.h"
#include "panels/panels.h"
#include "platform/gpib.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "platform/ui_test.h"
#include "record/carve.h"
#include "shell/app.h"
#include "sim/clock.h"
#include "sim/gpib_bus.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"
#include "sim/usb/in_process_usb.h"
#include "sim/usb/sim_instrument_port.h"

#include <gtest/gtest.h>

#include "support/fresh_rows.h"
#include "support/program_start.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sim = kelvra::sim;


namespace {


class AcqSimTest : public FreshRows {
  protected:
    void SetUp() override {
        // The model is built on this clock, and tick() advances it, so the model sees a later time
        // at each fetch.
        clock = std::make_shared<sim::VirtualClock>();
        model = std::make_shared<sim::InstrumentModel>(clock);
        model->useDemoWaveforms();
        // A start result of zero or less stops the test here, before its body runs.
        ASSERT_GT(testsupport::start_test_program(), 0);
    }
    void TearDown() override {
        // Checking the expected popups comes before the reset, while the transcript from the test
        // is still there.
        uitest::verifyPopupsDone();
        app_ResetAll();
        sim::detachInProcessUsb();
    }

    // The user turns the device switch on with `device` on the link ring.
    void openDevice(int device) {
        // A failed ASSERT in this helper returns only from the helper, and the calling test goes
        // on.
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, device);
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
        ASSERT_EQ(uitest::intValue(panelHandle, MAIN_LINK_LED), 1);
    }
    // One tick of periodic transmission, a little later each time.
    void tick() {
        // Each periodic fetch is preceded by a clock step, so the demo waveforms can differ from
        // one tick to the next.
        clock->advance(0.013);
        FtransferData();
    }
    std::vector<uitest::PlotInfo> plots() { return uitest::plots(panelHandle, MAIN_GRAPH); }
    // The colours and point counts are checked with EXPECT, but the trace count is checked with
    // ASSERT, so a wrong count ends only this helper.
    static void expectTwoTraces(const std::vector<uitest::PlotInfo>& p, std::size_t points) {
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].color, 0x00FFFFu);
        EXPECT_EQ(p[1].color, 0xFFFF00u);
        EXPECT_EQ(p[0].y.size(), points);
        EXPECT_EQ(p[1].y.size(), points);
        EXPECT_EQ(p[0].firstX, -125.0);
    }
    static std::size_t anomalies(const sim::InstrumentModel& m, sim::Link link) {
        std::size_t n = 0;
        for (const sim::LogEntry& e : m.logEntries(link)) {
            // The waveform switch's one-byte read comes before its begin
            // bytes, which the simulator takes for a speed query.
            if (e.kind == sim::LogKind::Anomaly && e.note.rfind("speed query", 0) != 0) {
                ++n;
                // Each counted entry is also reported as a non-fatal failure with its note, so a
                // nonzero result comes with the reasons.
                ADD_FAILURE() << "anomaly: " << e.note;
            }
        }
        return n;
    }
    // Periodic transmission: two ticks show two traces that move.
    void periodicShowsMovingTraces() {
        // With FreshFlag at 1 the transmission switch starts the timer; the single-transfer tests
        // set it to 0, and the same press then makes one transfer instead.
        FreshFlag = 1;
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
        EXPECT_EQ(uitest::intAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED), 1);
        tick();
        const auto first = plots();
        expectTwoTraces(first, 250);
        tick();
        const auto second = plots();
        expectTwoTraces(second, 250);
        // expectTwoTraces only leaves itself on a wrong count, so this guard keeps the [0] index
        // inside both vectors.
        if (first.size() == 2 && second.size() == 2) {
            EXPECT_NE(first[0].y, second[0].y) << "CH1 does not move";
        }
    }
    // Switching periodic transmission off ends with one full-record transfer.
    void switchOffMakesOneRecordTransfer(char recordRequests(const sim::InstrumentModel&),
                                         unsigned int lenth) {
        // The count is read from the model just before the press, so a rise of exactly one proves
        // the switch-off asked for a single record.
        const int before = recordRequests(*model);
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
        EXPECT_EQ(uitest::intAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED), 0);
        EXPECT_EQ(recordRequests(*model), before + 1);
        EXPECT_EQ(receive_flag, 1);
        expectTwoTraces(plots(), 250);
        EXPECT_EQ(ch1sts.lenth, lenth);
    }

    std::shared_ptr<sim::VirtualClock> clock;
    std::shared_ptr<sim::InstrumentModel> model;
};

char usbRecordRequests(const sim::InstrumentModel& m) {
    // 0xE0 is the record request byte; the exchange tests see it as "W:E0" when StransferData
    // runs.
    return static_cast<char>(m.count(sim::Link::Usb, sim::LogKind::Command, {0xE0}));
}

TEST_F(AcqSimTest, UsbInBothSpeedModes) {
    for (std::uint8_t speed : {sim::kSpeedHigh, sim::kSpeedFull}) {
        SCOPED_TRACE(speed);
        // Each speed is a separate row, with the program state reset, so the second speed does not
        // inherit the first one's link.
        freshRow();
        sim::UsbFaults faults;
        // The simulator answers the speed query with this value, and opening the device has to
        // copy it into SpeedFlag.
        faults.speedAnswer = speed;
        model->setUsbFaults(faults);
        sim::attachInProcessUsb(model);
        openDevice(DEVICE_USB);
        EXPECT_EQ(SpeedFlag, speed);
        periodicShowsMovingTraces();
        // The default record (P 80, both channels): 80 x 500 + 40 bytes with
        // 512-byte packets, (80 / 8) x 500 + 40 with 64-byte ones.
        switchOffMakesOneRecordTransfer(usbRecordRequests, speed == sim::kSpeedHigh ? 20000 : 2500);
        EXPECT_EQ(anomalies(*model, sim::Link::Usb), 0u);
    }
}

TEST_F(AcqSimTest, UsbSingleTransferOfAnInterpolatingInstrumentsScreenFrame) {
    // These are default-constructed waveforms, so the byte comparisons against model->frame below
    // are predictable.
    model->setWaveform(1, sim::Waveform{}); // the noiseless pattern, to compare bytes
    model->setWaveform(2, sim::Waveform{});
    sim::StatusFields fields = model->status();
    // Interpolation on, with time-div byte 5 on both channels, makes the switch fetch the screen
    // frame (two 0xE1 commands) instead of the record (no 0xE0).
    fields.interpolation = 1;
    fields.ch1.timeDivByte = 5;
    fields.ch2.timeDivByte = 5;
    model->setStatus(fields);
    sim::attachInProcessUsb(model);
    openDevice(DEVICE_USB);
    FreshFlag = 0;
    // Clearing the log here means the command counts below cover only the press.
    model->clearLog();
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
    // A single transfer leaves the switch off again after the press.
    EXPECT_EQ(uitest::intValue(panelHandle, MAIN_TRANDATA_SWITCH), 0);
    EXPECT_EQ(model->count(sim::Link::Usb, sim::LogKind::Command, {0xE0}), 0u);
    EXPECT_EQ(model->count(sim::Link::Usb, sim::LogKind::Command, {0xE1}), 2u);
    expectTwoTraces(plots(), 250);
    EXPECT_EQ(ch1sts.lenth, 250u);
    EXPECT_EQ(uitest::intValue(panelHandle, MAIN_ACQ_MODE), 1);
    EXPECT_EQ(uitest::intValue(panelHandle, MAIN_INTERPOLATION), 1);
    // One display point per sample: the trace is the frame's CH1 area.
    const sim::Bytes frame = model->frame(1024);
    EXPECT_EQ(buff1[20], frame[516]);
    EXPECT_EQ(anomalies(*model, sim::Link::Usb), 0u);
}

// With the default status the press fetches the full record: 20000 bytes per channel at 512-byte
// packets.
TEST_F(AcqSimTest, UsbSingleTransferOfTheFullRecord) {
    model->setWaveform(1, sim::Waveform{}); // the noiseless pattern, to compare bytes
    model->setWaveform(2, sim::Waveform{});
    sim::attachInProcessUsb(model);
    openDevice(DEVICE_USB);
    FreshFlag = 0;
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
    expectTwoTraces(plots(), 250);
    EXPECT_EQ(receive_flag, 1);
    EXPECT_EQ(ch1sts.lenth, 20000u);
    const sim::Bytes rec = model->record(512);
    EXPECT_EQ(buff1[20], rec[512]);
    // CH2's bytes begin 40 packets of 512 after CH1's, which is half of the default 80-packet
    // record.
    EXPECT_EQ(buff2[20], rec[512 + 40 * 512]);
    for (int ctrl : {MAIN_VERT_POSITION, MAIN_HORIZ_POSITION}) {
        // After a full record the position controls are hot.
        EXPECT_EQ(uitest::intAttribute(panelHandle, ctrl, ATTR_CTRL_MODE), VAL_HOT);
    }
    EXPECT_EQ(anomalies(*model, sim::Link::Usb), 0u);
}

char lanRecordRequests(const sim::InstrumentModel& m) {
    // A record request on LAN is a message of at least 8 bytes with 'r' first and 'A' eighth, and
    // each such message counts as one request; the count is returned as a char to match the
    // helper's parameter type.
    char n = 0;
    for (const sim::LogEntry& e : m.logEntries(sim::Link::Lan)) {
        if (e.kind == sim::LogKind::Message && e.bytes.size() >= 8 && e.bytes[0] == 'r' &&
            e.bytes[7] == 'A') {
            ++n;
        }
    }
    return n;
}

TEST_F(AcqSimTest, Lan) {
    // The LAN peer is bound to the model, and the program is pointed at the loopback address and
    // the peer's own port.
    sim::LanPeer lan(model);
    ASSERT_EQ(lan.start(sim::LanPeer::Options{}), 0);
    std::strcpy(armip, "127.0.0.1");
    lan_local_port = 0;
    lan_instrument_port = lan.port();
    openDevice(DEVICE_LAN);
    periodicShowsMovingTraces();
    // LAN gives the same 2500-byte record as full-speed USB.
    switchOffMakesOneRecordTransfer(lanRecordRequests, 2500);
    EXPECT_EQ(anomalies(*model, sim::Link::Lan), 0u);
}

TEST_F(AcqSimTest, Gpib) {
    // The simulated GPIB library is loaded directly so the test can reach its bus through the
    // exported fakegpib_control function, and the program is pointed at the same file by
    // GpibSetLibraryPath.
    void* handle = dlopen(KELVRA_SIM_GPIB, RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto control = reinterpret_cast<sim::GpibBus* (*)()>(dlsym(handle, "fakegpib_control"));
    ASSERT_NE(control, nullptr);
    sim::GpibBus* bus = control();
    bus->reset();
    // The bus and its model are reset, then given the test's clock and the demo waveforms, so GPIB
    // ticks move the way the USB and LAN ones do.
    bus->model().reset();
    bus->model().setClock(clock);
    bus->model().useDemoWaveforms();
    GpibSetLibraryPath(KELVRA_SIM_GPIB);
    arm_gpib_Reset();
    // Opening on GPIB has to show this popup, and it is armed before the press.
    uitest::expectPopup(uitest::expectMessage("Find the device!"));
    openDevice(DEVICE_GPIB);
    // own keeps the fixture's model alive while `model` points at the bus's model, so the shared
    // helpers read the GPIB log; the original is put back before teardown.
    const std::shared_ptr<sim::InstrumentModel> own = model;
    model = bus->modelPtr();
    periodicShowsMovingTraces();
    // A lambda with no captures converts to the plain function pointer that
    // switchOffMakesOneRecordTransfer takes.
    char (*gpibRecords)(const sim::InstrumentModel&) = [](const sim::InstrumentModel& m) {
        char n = 0;
        for (const sim::LogEntry& e : m.logEntries(sim::Link::Gpib)) {
            if (e.kind == sim::LogKind::Message && e.bytes.size() >= 8 && e.bytes[0] == 'r' &&
                e.bytes[7] == 'A') {
                ++n;
            }
        }
        return n;
    };
    switchOffMakesOneRecordTransfer(gpibRecords, 2500);
    EXPECT_EQ(anomalies(*model, sim::Link::Gpib), 0u);
    model = own;
    // The program's GPIB state is reset and its library path cleared before the library is
    // unloaded.
    arm_gpib_Reset();
    gpib_Reset();
    GpibSetLibraryPath(nullptr);
    dlclose(handle);
}

// ------------------------------------------------------------------------
// The instrument goes away during periodic transfer.

enum class Loss {
    LanSilent,   // the LAN peer answers no block read
    UsbSilent,   // every USB read times out
    UsbUnplugged // the USB device disappears
};

struct LossCase {
    const char* name;
    Loss loss;
    std::uint8_t speed; // USB speed answer
    // One tick each: 'g' the instrument answers, 's' it is silent or gone.
    const char* ticks;
    int lostAt; // 1-based tick that ends the transfer, 0 for none
};

// This is the popup text that must appear exactly once when a loss ends the transfer.
constexpr char kLostText[] = "Error in connection!\nPlease turn off Kelvra then check it!";

class LostInstrumentTest : public AcqSimTest, public ::testing::WithParamInterface<LossCase> {
  protected:
    void startLink() {
        const LossCase& c = GetParam();
        if (c.loss == Loss::LanSilent) {
            lan = std::make_unique<sim::LanPeer>(model);
            ASSERT_EQ(lan->start(sim::LanPeer::Options{}), 0);
            std::strcpy(armip, "127.0.0.1");
            lan_local_port = 0;
            lan_instrument_port = lan->port();
            // A 5 ms attempt timeout keeps the silent LAN ticks short.
            lan_attempt_timeout_ms = 5; // a silent packet costs 20 x 5 ms
            openDevice(DEVICE_LAN);
        } else {
            sim::UsbFaults faults;
            faults.speedAnswer = c.speed;
            model->setUsbFaults(faults);
            sim::attachInProcessUsb(model);
            openDevice(DEVICE_USB);
        }
    }
    void startPeriodic() {
        FreshFlag = 1;
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
        ASSERT_EQ(uitest::intAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED), 1);
    }
    // present=false makes the next fetch fail in the way the loss kind describes, and present=true
    // undoes it.
    void setPresent(bool present) {
        switch (GetParam().loss) {
        case Loss::LanSilent: {
            sim::LanFaults f = model->lanFaults();
            f.blockSilent = !present;
            model->setLanFaults(f);
            break;
        }
        case Loss::UsbSilent:
            // One fetch makes at most frame_read_limit reads.
            model->queueUsbReplies(
                present ? std::vector<sim::UsbReply>{}
                        : std::vector<sim::UsbReply>(static_cast<std::size_t>(frame_read_limit),
                                                     sim::UsbReply::NoReply));
            break;
        case Loss::UsbUnplugged: {
            sim::UsbFaults f = model->usbFaults();
            f.absent = !present;
            model->setUsbFaults(f);
            break;
        }
        }
    }
    // One periodic tick; true when it stored a new frame.
    bool tickStored() {
        // 1000.0 is a marker value; the tick counts as stored only if a fetch overwrote the first
        // CH1 sample.
        std::fill(std::begin(FtransWaveCh1), std::end(FtransWaveCh1), 1000.0);
        tick();
        return FtransWaveCh1[0] != 1000.0;
    }
    std::size_t lostMessages() {
        std::size_t n = 0;
        for (const uitest::PopupRecord& r : uitest::popupTranscript()) {
            // Only popups whose text equals kLostText exactly are counted.
            n += r.text == kLostText ? 1 : 0;
        }
        return n;
    }
    void expectOnLine(int on) {
        // On line means both switches, both LEDs and the timer read `on`.
        for (int ctrl :
             {MAIN_TRANDATA_SWITCH, MAIN_TRANSFER_LED, MAIN_DEVICE_SWITCH, MAIN_LINK_LED}) {
            EXPECT_EQ(uitest::intValue(panelHandle, ctrl), on) << "control " << ctrl;
        }
        EXPECT_EQ(uitest::intAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED), on);
    }

    std::unique_ptr<sim::LanPeer> lan;
};

TEST_P(LostInstrumentTest, ThirdSilentFetchInARowEndsTheTransferOnce) {
    testsupport::log_check().expectError("instrument lost on link");
    const LossCase& c = GetParam();
    startLink();
    // The recording starts with the transfer, so the first good tick makes carve_count 1.
    carve_remb_flag = 1; // record from the start of the transfer
    startPeriodic();
    ASSERT_TRUE(tickStored());
    ASSERT_EQ(carve_ing_flag, 1);
    ASSERT_EQ(carve_count, 1);

    const std::string ticks = c.ticks;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        const bool present = ticks[i] == 'g';
        setPresent(present);
        const int lostAt = static_cast<int>(i) + 1;
        // The loss popup is armed before the tick that is expected to raise it.
        if (lostAt == c.lostAt) {
            uitest::expectPopup(uitest::expectMessage("System Message", kLostText));
        }
        const std::size_t plotsBefore = plots().size();
        EXPECT_EQ(tickStored(), present);
        // Every tick before the loss, and every tick of a case with no loss, has to leave the link
        // up, the recording running and no message shown.
        if (lostAt < c.lostAt || c.lostAt == 0) {
            EXPECT_EQ(lostMessages(), 0u);
            expectOnLine(1);
            EXPECT_EQ(carve_ing_flag, 1);
            // A failed fetch shows the previous frame again.
            EXPECT_EQ(plots().size(), plotsBefore);
        }
        if (lostAt == c.lostAt) {
            // The characters after the losing tick are not played.
            break;
        }
    }

    // A case with no loss ends by checking that the instrument is still fetched normally.
    if (c.lostAt == 0) {
        setPresent(true);
        EXPECT_TRUE(tickStored());
        expectOnLine(1);
        return;
    }
    EXPECT_EQ(lostMessages(), 1u);
    expectOnLine(0);
    EXPECT_EQ(carve_ing_flag, 0) << "the recording is paused";
    EXPECT_NE(carve_data, nullptr) << "and keeps its frames";
    const unsigned short recorded = carve_count;
    // A tick before the loss is recorded even when its fetch fails; for "ssgsss" with lostAt 6
    // that gives 1 for the first tick plus ticks 1 to 5, so 6, and the losing tick is not
    // recorded.
    EXPECT_EQ(recorded, c.lostAt) << "the first good tick and those before the loss";
    if (c.loss == Loss::LanSilent) {
        // A LAN loss closes the socket, and a USB loss closes the device, which the simulator's
        // last log note records.
        EXPECT_EQ(socketfd, -1);
        EXPECT_EQ(arm_retvalue, -1);
    } else {
        EXPECT_EQ(openstatus, 0);
        const auto entries = model->logEntries(sim::Link::Usb);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().note.rfind("device closed", 0), 0u) << entries.back().note;
    }

    // The instrument comes back; the user switches the device on again.
    setPresent(true);
    // Recovery takes a fresh press of the device switch, and the transfer does not restart by
    // itself.
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
    ASSERT_EQ(uitest::intValue(panelHandle, MAIN_LINK_LED), 1);
    startPeriodic();
    EXPECT_TRUE(tickStored());
    EXPECT_TRUE(tickStored());
    EXPECT_EQ(lostMessages(), 1u);
    expectOnLine(1);
    EXPECT_EQ(carve_count, recorded) << "a paused recording takes no frames";

    // Ending the held recording still asks whether to save it.
    uitest::expectPopup(uitest::expectConfirm(VAL_NO, "System Message",
                                              "Do you want to save the wave transcribed?    "));
    // StopCarve still asks about saving the held frames; answering no leaves carve_data null.
    StopCarve();
    EXPECT_EQ(carve_data, nullptr);
}

// The transfer ends on the third failed tick in a row: "sss" ends at 3, a good tick in "ssgsss"
// restarts the count so it ends at 6, and "sgsgssgs" never has three in a row.
constexpr LossCase kLossCases[] = {
    {"LanOneSilent", Loss::LanSilent, 0, "s", 0},
    {"LanTwoSilent", Loss::LanSilent, 0, "ss", 0},
    {"LanThreeSilent", Loss::LanSilent, 0, "sss", 3},
    {"LanBackBeforeThird", Loss::LanSilent, 0, "ssgsss", 6},
    {"LanSilentBetweenGoodOnes", Loss::LanSilent, 0, "sgsgssgs", 0},
    {"UsbHighOneSilent", Loss::UsbSilent, sim::kSpeedHigh, "s", 0},
    {"UsbHighTwoSilent", Loss::UsbSilent, sim::kSpeedHigh, "ss", 0},
    {"UsbHighThreeSilent", Loss::UsbSilent, sim::kSpeedHigh, "sss", 3},
    {"UsbHighBackBeforeThird", Loss::UsbSilent, sim::kSpeedHigh, "ssgsss", 6},
    {"UsbHighSilentBetweenGoodOnes", Loss::UsbSilent, sim::kSpeedHigh, "sgsgssgs", 0},
    {"UsbFullOneSilent", Loss::UsbSilent, sim::kSpeedFull, "s", 0},
    {"UsbFullTwoSilent", Loss::UsbSilent, sim::kSpeedFull, "ss", 0},
    {"UsbFullThreeSilent", Loss::UsbSilent, sim::kSpeedFull, "sss", 3},
    {"UsbFullBackBeforeThird", Loss::UsbSilent, sim::kSpeedFull, "ssgsss", 6},
    {"UsbFullSilentBetweenGoodOnes", Loss::UsbSilent, sim::kSpeedFull, "sgsgssgs", 0},
    {"UsbHighUnplugged", Loss::UsbUnplugged, sim::kSpeedHigh, "sss", 3},
    {"UsbFullUnpluggedBackBeforeThird", Loss::UsbUnplugged, sim::kSpeedFull, "ssgsss", 6},
};

INSTANTIATE_TEST_SUITE_P(Links, LostInstrumentTest, ::testing::ValuesIn(kLossCases),
                         [](const ::testing::TestParamInfo<LossCase>& row) {
                             // Each instantiated test is named after the row's name field.
                             return std::string(row.param.name);
                         });

// Whatever ends the transfer, a run starts afresh with each periodic start.
TEST_F(AcqSimTest, RestartingPeriodicTransferStartsANewRun) {
    sim::attachInProcessUsb(model);
    openDevice(DEVICE_USB);
    FreshFlag = 1;
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
    // Two fetches' worth of no-replies make both ticks fail, which leaves the failure count at 2
    // and below the three that end the transfer.
    model->queueUsbReplies(std::vector<sim::UsbReply>(
        2 * static_cast<std::size_t>(frame_read_limit), sim::UsbReply::NoReply));
    tick();
    tick();
    EXPECT_EQ(periodic_fetch_failures(), 2);
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH)); // off, one record transfer
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH)); // on again
    // Switching transmission back on sets the failure count to zero, so earlier failures do not
    // count toward the next loss.
    EXPECT_EQ(periodic_fetch_failures(), 0);
}

} // namespace
