// SPDX-License-Identifier: MIT
// Measurements end to end against the simulated instrument: the real link
// code and Brimlink's algorithms over the simulator's USB port, its UDP peer,
// its GPIB library and its pseudo-terminal. What goes out on each link, what
// is stored, and that a failed fetch changes nothing.
#include "para_fixture.h"

#include "link/Udp.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "link/opendev.h"
#include "platform/gpib.h"
#include "platform/serial.h"
#include "sim/clock.h"
#include "sim/gpib_bus.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"
#include "sim/serial_peer.h"
#include "sim/usb/in_process_usb.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace {

using namespace paratest;
namespace sim = kelvra::sim;

std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// The descriptors of this process open on the device `path` (a closed
// pseudo-terminal's device may read back as deleted).
std::size_t descriptorsOn(const std::string& path) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(e.path(), error).string();
        if (!error && (target == path || target.rfind(path + " ", 0) == 0)) {
            ++n;
        }
    }
    return n;
}

Bytes repeat(std::uint8_t byte, std::size_t count) {
    return Bytes(count, byte);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

class ParaSim : public ParaUi {
  protected:
    void SetUp() override {
        ParaUi::SetUp();
        clock = std::make_shared<sim::VirtualClock>();
        model = std::make_shared<sim::InstrumentModel>(clock);
        ASSERT_EQ(
            model->loadMeasurementFile(1, std::string(KELVRA_TEST_DATA_DIR) + "/g4_block.bin"),
            "");
        ch2Path = ch2File();
        ASSERT_EQ(model->loadMeasurementFile(2, ch2Path), "");
    }
    void TearDown() override {
        std::filesystem::remove(ch2Path);
        lan.reset();
        serial.reset();
        serial_Reset();
        udp_Reset();
        arm_net_Reset();
        sim::detachInProcessUsb();
        if (gpibHandle != nullptr) {
            model.reset(); // the library's own model: released before the library goes
            arm_gpib_Reset();
            gpib_Reset();
            GpibSetLibraryPath(nullptr);
            dlclose(gpibHandle);
            gpibHandle = nullptr;
        }
        ParaUi::TearDown();
    }
    // CH2 serves the fixture with Frequency 2 "Hz".
    static std::string ch2File() {
        const std::string path = std::filesystem::temp_directory_path() /
                                 ("kelvra-para-ch2-" + std::to_string(getpid()) + ".bin");
        const Bytes block = withRecord(g4Block(), 0, 2.0F, "Hz");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
        return path;
    }
    std::string ch2Path;

    // The user turns the device switch on with `device` on the link ring.
    void openDevice(int device) {
        setMain(MAIN_DEVICE_RING, device);
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
        ASSERT_EQ(uitest::intValue(panelHandle, MAIN_LINK_LED), 1);
    }
    void startUsb(std::uint8_t speed) {
        sim::UsbFaults faults;
        faults.speedAnswer = speed;
        model->setUsbFaults(faults);
        sim::attachInProcessUsb(model);
        openDevice(DEVICE_USB);
        ASSERT_EQ(SpeedFlag, speed);
    }
    void startLan() {
        lan = std::make_unique<sim::LanPeer>(model);
        ASSERT_EQ(lan->start(sim::LanPeer::Options{}), 0);
        std::strcpy(armip, "127.0.0.1");
        lan_local_port = 0;
        lan_instrument_port = lan->port();
        openDevice(DEVICE_LAN);
    }
    void startGpib() {
        gpibHandle = dlopen(KELVRA_SIM_GPIB, RTLD_NOW);
        ASSERT_NE(gpibHandle, nullptr) << dlerror();
        auto control = reinterpret_cast<sim::GpibBus* (*)()>(dlsym(gpibHandle, "fakegpib_control"));
        ASSERT_NE(control, nullptr);
        sim::GpibBus* bus = control();
        bus->reset();
        bus->model().reset();
        bus->model().setClock(clock);
        ASSERT_EQ(bus->model().loadMeasurementFile(1, std::string(KELVRA_TEST_DATA_DIR) +
                                                          "/g4_block.bin"),
                  "");
        ASSERT_EQ(bus->model().loadMeasurementFile(2, ch2Path), "");
        GpibSetLibraryPath(KELVRA_SIM_GPIB);
        arm_gpib_Reset();
        uitest::expectPopup(uitest::expectMessage("Find the device!"));
        openDevice(DEVICE_GPIB);
        model = bus->modelPtr();
    }
    // RS-232 on the simulator's pty as port `port` (the link ring on RS-232,
    // the device switch on; the fetch opens the port itself).
    void startSerial(int port) {
        serial = std::make_unique<sim::SerialPeer>(model);
        ASSERT_EQ(serial->start(), 0);
        SetComDevicePath(port, serial->slavePath().c_str());
        SetComReadTimeouts(0.3, 0.1, 0);
        setMain(MAIN_DEVICE_RING, DEVICE_RS232);
        setMain(MAIN_DEVICE_SWITCH, 1);
    }
    std::size_t anomalies(sim::Link link) {
        std::size_t n = 0;
        for (const sim::LogEntry& e : model->logEntries(link)) {
            if (e.kind == sim::LogKind::Anomaly && e.note.rfind("speed query", 0) != 0) {
                ++n;
                ADD_FAILURE() << "anomaly: " << e.note;
            }
        }
        return n;
    }
    std::vector<Bytes> messages(sim::Link link) {
        std::vector<Bytes> m;
        for (const sim::LogEntry& e : model->logEntries(link)) {
            if (e.kind == sim::LogKind::Message) {
                m.push_back(e.bytes);
            }
        }
        return m;
    }
    void expectFixtureStored(const float* copy) {
        const auto bits = g4Bits();
        for (int i = 1; i < 20; ++i) {
            EXPECT_EQ(bitsOf(copy[i]), bits[i]) << i;
        }
        EXPECT_STREQ(paraunit[19], "ABC");
    }
    // Both channels fetched for printing, then the panel on CH1 showing the
    // fixture, with an armed limit test whose verdict cell reads "Pass".
    void prefill() {
        openParaPanel(0);
        USBTransPara(2);
        USBTransPara(0);
        ASSERT_EQ(Print_para2[0], 2.0F);
        ASSERT_EQ(cell(PARA_TABLE_CH1, 1, 1), 1.0);
        numericHandle = 4242;
        SetTableCellVal(paraHandle, PARA_TABLE_CH1, MakePoint(3, 1), "Pass");
        model->clearLog();
    }

    std::shared_ptr<sim::VirtualClock> clock;
    std::shared_ptr<sim::InstrumentModel> model;
    std::unique_ptr<sim::LanPeer> lan;
    std::unique_ptr<sim::SerialPeer> serial;
    void* gpibHandle = nullptr;
};

TEST_F(ParaSim, UsbInBothSpeedModes) {
    for (std::uint8_t speed : {sim::kSpeedHigh, sim::kSpeedFull}) {
        SCOPED_TRACE(speed);
        freshRow();
        startUsb(speed);
        for (int channel : {1, 2}) {
            model->clearLog();
            USBTransPara(static_cast<signed char>(channel));
            EXPECT_EQ(model->commandBytes(sim::Link::Usb),
                      join({repeat(0x2C, 10), repeat(0xCC, 10),
                            repeat(channel == 1 ? 0xE3 : 0xE4, 1), repeat(0xDC, 5)}));
            std::vector<std::string> reads;
            for (const sim::LogEntry& e : model->logEntries(sim::Link::Usb)) {
                if (e.kind == sim::LogKind::Read) {
                    reads.push_back(e.note.substr(0, e.note.find(',')));
                }
            }
            const std::string length = speed == sim::kSpeedHigh ? "512" : "256";
            EXPECT_EQ(reads, std::vector<std::string>{"bulk IN " + length});
        }
        expectFixtureStored(Print_para1);
        EXPECT_EQ(Print_para2[0], 2.0F);
        EXPECT_STREQ(Print_paraunit2[0], "Hz");
        EXPECT_EQ(anomalies(sim::Link::Usb), 0u);
    }
}

TEST_F(ParaSim, UsbBadBlockIsAnsweredWithIdleBytesAndChangesNothing) {
    startUsb(sim::kSpeedHigh);
    prefill();
    const Snapshot before = snapshot();
    for (sim::UsbReply reply : {sim::UsbReply::BadMarker, sim::UsbReply::NoReply}) {
        SCOPED_TRACE(sim::usbReplyName(reply));
        model->clearLog();
        model->queueUsbReplies({reply});
        USBTransPara(0);
        EXPECT_EQ(model->commandBytes(sim::Link::Usb),
                  join({repeat(0x2C, 10), repeat(0xCC, 10), {0xE3}, repeat(0xCC, 10)}));
        EXPECT_TRUE(snapshot() == before);
        EXPECT_EQ(anomalies(sim::Link::Usb), 0u);
    }
}

TEST_F(ParaSim, LanRequestsAndPacketOrder) {
    startLan();
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "packets last first" : "in order");
        sim::LanFaults faults;
        faults.reverse = reversed;
        model->setLanFaults(faults);
        // Each row shows what it stored itself, not the row before.
        std::fill(std::begin(Print_para1), std::end(Print_para1), 0.0F);
        std::fill(std::begin(Print_para2), std::end(Print_para2), 0.0F);
        model->clearLog();
        USBTransPara(1);
        USBTransPara(2);
        EXPECT_EQ(messages(sim::Link::Lan),
                  (std::vector<Bytes>{{0x72, 0x64, 0x30, 0x30, 0x32, 0x35, 0x36, 0x44, 0, 0},
                                      {0x72, 0x64, 0x30, 0x30, 0x32, 0x35, 0x36, 0x45, 0, 0}}));
        expectFixtureStored(Print_para1);
        EXPECT_EQ(Print_para2[0], 2.0F);
        EXPECT_EQ(anomalies(sim::Link::Lan), 0u);
    }
}

TEST_F(ParaSim, LanFailuresChangeNothing) {
    startLan();
    prefill();
    const Snapshot before = snapshot();
    sim::LanFaults missing;
    missing.dropPacket = 2;
    model->setLanFaults(missing);
    USBTransPara(0);
    EXPECT_TRUE(snapshot() == before) << "missing packet";
    model->setLanFaults(sim::LanFaults{});
    sim::BlockFaults bad;
    bad.badMarker = true;
    model->setBlockFaults(bad);
    USBTransPara(0);
    EXPECT_TRUE(snapshot() == before) << "bad marker";
}

TEST_F(ParaSim, GpibRequestsAndRefusals) {
    startGpib();
    model->clearLog();
    USBTransPara(1);
    USBTransPara(2);
    auto text = [](const char* t) { return Bytes(t, t + std::strlen(t)); };
    EXPECT_EQ(messages(sim::Link::Gpib),
              (std::vector<Bytes>{text("*WR?"), text("rd00256D"), text("*WR?"), text("rd00256E")}));
    expectFixtureStored(Print_para1);
    EXPECT_EQ(Print_para2[0], 2.0F);
    EXPECT_EQ(anomalies(sim::Link::Gpib), 0u);

    prefill();
    const Snapshot before = snapshot();
    struct Case {
        const char* refusal;
        std::optional<std::string> message;
    };
    const Case cases[] = {{"Cut1", "Please disconnect the USB device from Kelvra!"},
                          {"Cut3", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        SetCtrlAttribute(panelHandle, MAIN_TIMER, ATTR_ENABLED, 1);
        sim::GpibFaults faults;
        faults.refusal = c.refusal;
        model->setGpibFaults(faults);
        if (c.message) {
            uitest::expectPopup(uitest::expectMessage("System Message", *c.message));
        }
        USBTransPara(0);
        EXPECT_TRUE(snapshot() == before);
        EXPECT_EQ(timerOn(), !c.message);
    }
}

TEST_F(ParaSim, SerialRequestsOnTheMappedPort) {
    struct Case {
        int comN;
        int port;
    };
    for (const Case& c : {Case{0, 4}, Case{2, 2}, Case{7, 4}}) {
        SCOPED_TRACE(c.comN);
        freshRow();
        startSerial(c.port);
        ComN = c.comN;
        baudrate = 9;
        USBTransPara(1);
        USBTransPara(2);
        EXPECT_EQ(retStatus, 0);
        EXPECT_EQ(model->commandBytes(sim::Link::Serial), (Bytes{0xF9, 0xFA}));
        EXPECT_EQ(ComBaudRate(c.port), BaudRateNum[9]);
        expectFixtureStored(Print_para1);
        EXPECT_EQ(Print_para2[0], 2.0F);
    }
}

TEST_F(ParaSim, SerialFetchesReuseThePort) {
    startSerial(4);
    USBTransPara(1);
    const std::size_t descriptors = openDescriptors();
    for (int i = 0; i < 50; ++i) {
        USBTransPara(1);
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(serial->waitHandled(51));
}

TEST_F(ParaSim, SerialFailuresChangeNothing) {
    startSerial(4);
    prefill();
    const Snapshot before = snapshot();
    struct Case {
        const char* why;
        sim::SerialFaults serialFaults;
        sim::BlockFaults blockFaults;
    };
    sim::SerialFaults silent;
    silent.measurementSilent = true;
    sim::SerialFaults cut;
    cut.measurementLength = 100;
    sim::BlockFaults badMarker;
    badMarker.badMarker = true;
    const Case cases[] = {
        {"silent", silent, {}},
        {"a 100-byte reply", cut, {}},
        {"a reply beginning 00 55", {}, badMarker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        model->setSerialFaults(c.serialFaults);
        model->setBlockFaults(c.blockFaults);
        USBTransPara(0);
        EXPECT_TRUE(snapshot() == before);
    }
}

// A port that goes away while the periodic transfer runs, between two fetches
// (the next open fails) or in the middle of a read, ends the transfer as a
// failed serial read ends
// the record transfer: one message, the device switch, its lamp and the
// waveform switch off, the port closed; the panel is left as its close leaves
// it. Once the port is back, turning the device switch on makes it work again.
TEST_F(ParaSim, SerialPortGoingAwayEndsThePeriodicTransferAndComesBack) {
    testsupport::log_check().expectError("failed during a transfer");
    // A pseudo-terminal whose other end closes reads as end of file or as
    // EIO, whichever the kernel meets first: both are the other end gone.
    testsupport::log_check().expectError("read: hang-up");
    testsupport::log_check().expectError("read: Input/output error");
    testsupport::log_check().expectError("cannot open /dev/pts/");
    struct Case {
        const char* why;
        bool duringTheRead;
        std::string message; // the one DisplayRS232Error shows for the port's error
    };
    const Case cases[] = {
        {"gone between two fetches", false,
         "Invalid Port!\n(Range 1 to 8 or \nNot available in this computer)."},
        {"hangs up mid-read", true, "RS232 error number -4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        startSerial(4);
        openParaPanel(0);
        ASSERT_TRUE(uitest::press(paraHandle, PARA_PERIODIC));
        ASSERT_EQ(para_flag, 1);
        ASSERT_TRUE(uitest::tick());
        ASSERT_EQ(cell(PARA_TABLE_CH1, 1, 1), 1.0);
        ASSERT_GE(ComBaudRate(4), 0);
        const std::string device = serial->slavePath();
        // The port, and the simulator's own hold on the device, which it
        // drops when it stops.
        ASSERT_EQ(descriptorsOn(device), 2u) << device;

        std::thread hangUp;
        if (c.duringTheRead) {
            // The reply never comes; the peer closes its side while Kelvra waits.
            sim::SerialFaults silent;
            silent.measurementSilent = true;
            model->setSerialFaults(silent);
            hangUp = std::thread([this] {
                serial->waitHandled(2);
                serial->stop();
            });
        } else {
            serial->stop();
        }
        uitest::expectPopup(uitest::expectMessage("System Message"));
        ASSERT_TRUE(uitest::tick());
        if (hangUp.joinable()) {
            hangUp.join();
        }
        ASSERT_EQ(uitest::popupTranscript().size(), 1u);
        EXPECT_EQ(uitest::popupTranscript()[0].text, c.message);
        EXPECT_EQ(uitest::intValue(panelHandle, MAIN_DEVICE_SWITCH), 0);
        EXPECT_EQ(uitest::intValue(panelHandle, MAIN_LINK_LED), 0);
        EXPECT_EQ(uitest::intValue(panelHandle, MAIN_TRANDATA_SWITCH), 0);
        // Closed: its descriptor, and the lock on the device with it, are
        // released, not kept until the next open.
        EXPECT_EQ(descriptorsOn(device), 0u) << "the port is closed";
        EXPECT_EQ(retStatus, 1);
        EXPECT_FALSE(timerOn());
        EXPECT_EQ(para_flag, 0);
        EXPECT_FALSE(uitest::isLoaded(paraHandle))
            << "the panel is discarded, as its close button leaves it";

        // The instrument is back on a new port path; the device switch opens
        // the link's chosen port (COM1) again.
        model->setSerialFaults({});
        ASSERT_EQ(serial->start(), 0);
        SetComDevicePath(1, serial->slavePath().c_str());
        ASSERT_TRUE(uitest::press(panelHandle, MAIN_DEVICE_SWITCH));
        ASSERT_EQ(uitest::intValue(panelHandle, MAIN_LINK_LED), 1);
        openParaPanel(1);
        ASSERT_TRUE(uitest::press(paraHandle, PARA_PERIODIC));
        ASSERT_EQ(para_flag, 1);
        ASSERT_TRUE(uitest::tick());
        EXPECT_EQ(cell(PARA_TABLE_CH2, 1, 1), 2.0);
        TearDown();
    }
}

} // namespace
