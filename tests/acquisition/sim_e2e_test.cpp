// SPDX-License-Identifier: MIT
// End to end against the simulated instrument: the user opens the device and
// switches waveform transmission on and off on the main panel, and the real
// link code, the real Brimlink algorithms over the simulator's USB port, the
// simulator's UDP peer and its GPIB library carry the transfers.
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
#include "sim/clock.h"
#include "sim/gpib_bus.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"
#include "sim/usb/in_process_usb.h"
#include "sim/usb/sim_instrument_port.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>

namespace sim = kelvra::sim;


namespace {

void quietSink(LogLevel, const char*, const char*) {}

class AcqSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogSink(quietSink);
        uitest::resetUi(uitest::Registry::Clear);
        panels_Register();
        link_RegisterCallbacks();
        common_ResetGlobals();
        link_ResetGlobals();
        wprocess_ResetGlobals();
        usbtrans_ResetGlobals();
        arm_net_Reset();
        udp_Reset();
        clock = std::make_shared<sim::VirtualClock>();
        model = std::make_shared<sim::InstrumentModel>(clock);
        model->useDemoWaveforms();
        panelHandle = LoadPanel(0, PANEL_FILE, MainPanel);
        ASSERT_GT(panelHandle, 0);
        DisplayPanel(panelHandle);
    }
    void TearDown() override {
        uitest::verifyPopupsDone();
        udp_Reset();
        arm_net_Reset();
        link_ResetGlobals();
        sim::detachInProcessUsb();
        SetLogSink(nullptr);
    }

    // The user turns the device switch on with `device` on the link ring.
    void openDevice(int device) {
        SetCtrlVal(panelHandle, MAIN_DEVICE_RING, device);
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
        ASSERT_EQ(uitest::intValue(panelHandle, MAIN_LINK_LED), 1);
    }
    // One tick of periodic transmission, a little later each time.
    void tick() {
        clock->advance(0.013);
        FtransferData();
    }
    std::vector<uitest::PlotInfo> plots() { return uitest::plots(panelHandle, MAIN_GRAPH); }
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
                ADD_FAILURE() << "anomaly: " << e.note;
            }
        }
        return n;
    }
    // Periodic transmission: two ticks show two traces that move.
    void periodicShowsMovingTraces() {
        FreshFlag = 1;
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
        EXPECT_EQ(uitest::intAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED), 1);
        tick();
        const auto first = plots();
        expectTwoTraces(first, 250);
        tick();
        const auto second = plots();
        expectTwoTraces(second, 250);
        if (first.size() == 2 && second.size() == 2) {
            EXPECT_NE(first[0].y, second[0].y) << "CH1 does not move";
        }
    }
    // Switching periodic transmission off ends with one full-record transfer.
    void switchOffMakesOneRecordTransfer(char recordRequests(const sim::InstrumentModel&),
                                         unsigned int lenth) {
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
    return static_cast<char>(m.count(sim::Link::Usb, sim::LogKind::Command, {0xE0}));
}

TEST_F(AcqSimTest, UsbInBothSpeedModes) {
    for (std::uint8_t speed : {sim::kSpeedHigh, sim::kSpeedFull}) {
        SCOPED_TRACE(speed);
        SetUp();
        sim::UsbFaults faults;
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
        TearDown();
    }
}

TEST_F(AcqSimTest, UsbSingleTransferOfAnInterpolatingInstrumentsScreenFrame) {
    model->setWaveform(1, sim::Waveform{}); // the noiseless pattern, to compare bytes
    model->setWaveform(2, sim::Waveform{});
    sim::StatusFields fields = model->status();
    fields.interpolation = 1;
    fields.ch1.timeDivByte = 5;
    fields.ch2.timeDivByte = 5;
    model->setStatus(fields);
    sim::attachInProcessUsb(model);
    openDevice(DEVICE_USB);
    FreshFlag = 0;
    model->clearLog();
    ASSERT_TRUE(uitest::press(panelHandle, MAIN_TRANDATA_SWITCH));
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
    EXPECT_EQ(buff2[20], rec[512 + 40 * 512]);
    for (int ctrl : {MAIN_VERT_POSITION, MAIN_HORIZ_POSITION}) {
        EXPECT_EQ(uitest::intAttribute(panelHandle, ctrl, ATTR_CTRL_MODE), VAL_HOT);
    }
    EXPECT_EQ(anomalies(*model, sim::Link::Usb), 0u);
}

char lanRecordRequests(const sim::InstrumentModel& m) {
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
    sim::LanPeer lan(model);
    ASSERT_EQ(lan.start(sim::LanPeer::Options{}), 0);
    std::strcpy(armip, "127.0.0.1");
    lan_local_port = 0;
    lan_instrument_port = lan.port();
    openDevice(DEVICE_LAN);
    periodicShowsMovingTraces();
    switchOffMakesOneRecordTransfer(lanRecordRequests, 2500);
    EXPECT_EQ(anomalies(*model, sim::Link::Lan), 0u);
}

TEST_F(AcqSimTest, Gpib) {
    void* handle = dlopen(KELVRA_SIM_GPIB, RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto control = reinterpret_cast<sim::GpibBus* (*)()>(dlsym(handle, "fakegpib_control"));
    ASSERT_NE(control, nullptr);
    sim::GpibBus* bus = control();
    bus->reset();
    bus->model().reset();
    bus->model().setClock(clock);
    bus->model().useDemoWaveforms();
    GpibSetLibraryPath(KELVRA_SIM_GPIB);
    arm_gpib_Reset();
    uitest::expectPopup(uitest::expectMessage("Find the device!"));
    openDevice(DEVICE_GPIB);
    const std::shared_ptr<sim::InstrumentModel> own = model;
    model = bus->modelPtr();
    periodicShowsMovingTraces();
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
    arm_gpib_Reset();
    gpib_Reset();
    GpibSetLibraryPath(nullptr);
    dlclose(handle);
}

} // namespace
