// SPDX-License-Identifier: MIT
// The link code end to end against the simulated instrument: LAN over real
// UDP on loopback, GPIB through the real loader and the simulator's NI-488.2
// library, RS-232 over the simulator's pseudo-terminal.
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "link/link_settings.h"
#include "link/serialtrans.h"
#include "link_fixture.h"

#include "platform/delay.h"
#include "platform/gpib.h"
#include "sim/clock.h"
#include "sim/gpib_bus.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"
#include "sim/serial_peer.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <dlfcn.h>

namespace linktest {
namespace {

using kelvra::sim::Bytes;
using kelvra::sim::InstrumentModel;
using kelvra::sim::Link;
using kelvra::sim::LogKind;

// Builds the byte string the model logs from `size` bytes of `text`, so a size one past the
// letters takes the terminating NUL too: "con" with 4 and "ck" with 3 end in a zero byte, while
// "*WR?" with 4 has none.
Bytes text0(const char* text, std::size_t size) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(text),
                 reinterpret_cast<const std::uint8_t*>(text) + size);
}

// ---------------------------------------------------------------------------
// LAN.

kelvra::sim::LanPeer* g_lan = nullptr;
// Seconds asked of each delay hook call, in order, so a test can check the pacing the link code
// asks for even though each pause really lasts 2 ms.
std::vector<double> g_lanDelays;

// Pauses are recorded and last 2 ms of real time, which gives the
// simulator's thread the moment it needs to answer on loopback.
void lanDelay(double seconds) {
    g_lanDelays.push_back(seconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
// Installed with lanDelay as the clock hooks in SetUp; it reports the time as 0 on every call.
double zeroTime() { return 0; }

// Each test gets a fresh instrument model on a virtual clock and a LanPeer serving it, with the
// link settings pointed at that peer on 127.0.0.1.
class LinkSimLan : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        model_ = std::make_shared<InstrumentModel>(std::make_shared<kelvra::sim::VirtualClock>());
        peer_ = std::make_unique<kelvra::sim::LanPeer>(model_);
        // A nonzero start skips the test rather than failing it; the second address stands for the
        // other host that the fault cases answer from.
        if (peer_->start(kelvra::sim::LanPeer::Options{}) != 0) {
            GTEST_SKIP() << "loopback addresses 127.0.0.1 and 127.0.0.2 are not usable";
        }
        g_lan = peer_.get();
        g_lanDelays.clear();
        SetClockHooks(lanDelay, zeroTime);
        std::strcpy(armip, "127.0.0.1");
        lan_local_port = 0;
        // The link must talk to the port the peer actually bound, which is only known after start.
        lan_instrument_port = peer_->port();
    }
    void TearDown() override {
        g_lan = nullptr;
        // The socket is closed before the peer stops, while the peer is still there to take
        // whatever the close sends.
        UDPCloseIfOpen();
        if (peer_) {
            peer_->stop();
        }
        LinkFixture::TearDown();
    }
    void UDPCloseIfOpen() {
        if (socketfd >= 0) {
            net_clear_armService(socketfd);
            // -1 marks the socket closed, so a later close or the next check does not reuse a
            // stale descriptor.
            socketfd = -1;
        }
    }
    std::size_t sent(const Bytes& datagram) {
        // Counts how often the model logged exactly this datagram as a LAN message, so a test can
        // count retries of one request.
        return model_->count(Link::Lan, LogKind::Message, datagram);
    }

    std::shared_ptr<InstrumentModel> model_;
    std::unique_ptr<kelvra::sim::LanPeer> peer_;
};

TEST_F(LinkSimLan, OpenReadAndClose) {
    setMain(MAIN_DEVICE_SWITCH, 1);
    openclose_dev(DEVICE_LAN);
    EXPECT_TRUE(uitest::popupTranscript().empty());
    EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 1);
    EXPECT_EQ(mainValue(MAIN_LINK_LED), 1);
    EXPECT_EQ(arm_retvalue, 0);
    // The open sends "con" and "ck" once each when the instrument answers at once; each counted
    // datagram includes its trailing NUL.
    EXPECT_EQ(sent(text0("con", 4)), 1u);
    EXPECT_EQ(sent(text0("ck", 3)), 1u);
    EXPECT_EQ(linkfake::count("FtransFunction"), 1);

    std::vector<unsigned char> frame(576);
    // On LAN a full 576-byte read returns 0, not the byte count as the GPIB read does.
    ASSERT_EQ(read_ARMnet_nbytes(socketfd, frame.data(), 576, 'B'), 0);
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), model_->frame(576));
    EXPECT_EQ(write_ARMnet_onebyte(socketfd, 0x2C), 0);

    setMain(MAIN_DEVICE_SWITCH, 0);
    openclose_dev(DEVICE_LAN);
    // Closing resets the descriptor and arm_retvalue to -1, which the other LAN tests rely on to
    // tell an open link from a closed one.
    EXPECT_EQ(socketfd, -1);
    EXPECT_EQ(arm_retvalue, -1);
    EXPECT_EQ(mainValue(MAIN_LINK_LED), 0);
}

TEST_F(LinkSimLan, OpenRefusals) {
    struct Case {
        const char* why;
        kelvra::sim::LanFaults faults;
        bool portOn;
        const char* message;
        std::size_t conSent;
    };
    kelvra::sim::LanFaults silent;
    silent.conSilent = true;
    kelvra::sim::LanFaults late;
    late.conAckFromTry = 10;
    kelvra::sim::LanFaults otherHost;
    otherHost.conAckFromOtherHost = true;
    kelvra::sim::LanFaults quietCheck;
    quietCheck.check = kelvra::sim::LanFaults::Check::Silent;
    kelvra::sim::LanFaults garbage;
    garbage.check = kelvra::sim::LanFaults::Check::GarbageThenYes;
    const Case cases[] = {
        {"no acknowledgement", silent, true, "The Kelvra's IP address can't be reached! ", 10},
        {"acknowledged at the tenth try", late, true, nullptr, 10},
        {"acknowledged by another host", otherHost, true,
         "The Kelvra's IP address can't be reached! ", 10},
        {"LAN port off", {}, false, "Kelvra's LAN status is closed currently!", 1},
        {"check never answered", quietCheck, true, nullptr, 1},
        {"garbage, then Yes", garbage, true, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The model is reset per case so that the "con" count and the faults of one case do not
        // carry into the next.
        model_->reset();
        model_->setLanFaults(c.faults);
        model_->setLanPortOn(c.portOn);
        if (c.message != nullptr) {
            uitest::expectPopup(uitest::expectMessage("System Message", c.message));
        }
        setMain(MAIN_DEVICE_SWITCH, 1);
        openclose_dev(DEVICE_LAN);
        // A case with no popup must open, so a null message means switch and LED both read 1 and a
        // socket is held.
        const int on = c.message == nullptr ? 1 : 0;
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), on);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), on);
        EXPECT_EQ(sent(text0("con", 4)), c.conSent);
        EXPECT_EQ(socketfd >= 0, on == 1);
        uitest::verifyPopupsDone();
        // Closing after each case, failed or not, makes every case start from a closed link.
        setMain(MAIN_DEVICE_SWITCH, 0);
        openclose_dev(DEVICE_LAN);
    }
}

// A 576-byte block travels as nine 64-byte packets, so "eight of nine" stops one short and "index
// 9" names a packet past the last, 8; reordered, duplicated or stale datagrams must still give the
// block, every other fault a -1 read.
TEST_F(LinkSimLan, BlockFaults) {
    struct Case {
        const char* why;
        kelvra::sim::LanFaults faults;
        bool stale;
        int expected;
    };
    // Builds a LanFaults with only the fields that `set` changes, so each case differs from the
    // default in one respect.
    auto with = [](auto set) {
        kelvra::sim::LanFaults f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"reversed", with([](auto& f) { f.reverse = true; }), false, 0},
        {"duplicate", with([](auto& f) { f.duplicatePacket = 3; }), false, 0},
        {"stale datagram before the request", {}, true, 0},
        {"dropped packet", with([](auto& f) { f.dropPacket = 4; }), false, -1},
        {"index 0xFFFF", with([](auto& f) { f.badIndexPacket = 2; }), false, -1},
        {"index 9", with([](auto& f) {
             f.badIndexPacket = 2;
             f.badIndexValue = 9;
         }),
         false, -1},
        {"short datagram", with([](auto& f) { f.shortPacket = 1; }), false, -1},
        {"long datagram", with([](auto& f) { f.longPacket = 1; }), false, -1},
        {"eight of nine", with([](auto& f) { f.stopAfter = 8; }), false, -1},
        {"from another host", with([](auto& f) { f.blockFromOtherHost = true; }), false, -1},
    };
    // The socket is opened directly, without openclose_dev, so no "con" or "check" exchange runs
    // and only block reads are tested.
    ASSERT_EQ(net_open_armService(&socketfd), 0);
    // One exchange first, so that the simulator knows where to send a stale datagram.
    ASSERT_EQ(write_ARMnet_onebyte(socketfd, 0x2C), 0);
    // Waits until the peer has handled that byte, since before then it has no client address to
    // send a stale datagram to.
    ASSERT_TRUE(peer_->waitHandled(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        model_->setLanFaults(c.faults);
        if (c.stale) {
            // 66 bytes is the size lanPacket gives a block datagram (64 data bytes and a 2-byte
            // index), so the stale datagram looks like a real one.
            Bytes stale(66, 0x11);
            ASSERT_EQ(peer_->sendUnsolicited(stale), 0);
        }
        std::vector<unsigned char> frame(576, 0);
        EXPECT_EQ(read_ARMnet_nbytes(socketfd, frame.data(), 576, 'B'), c.expected);
        // After a failed read the frame's contents are not checked, as the read gives no guarantee
        // about them.
        if (c.expected == 0) {
            EXPECT_EQ(Bytes(frame.begin(), frame.end()), model_->frame(576));
        }
    }
    kelvra::sim::BlockFaults bad;
    bad.badMarker = true;
    // The LAN faults are cleared so the packets arrive whole and only the block's marker is wrong.
    model_->setLanFaults({});
    model_->setBlockFaults(bad);
    std::vector<unsigned char> frame(576, 0);
    EXPECT_EQ(read_ARMnet_nbytes(socketfd, frame.data(), 576, 'B'), -1) << "bad marker";
}

TEST_F(LinkSimLan, PeriodicStartSendsTenPacedBeginBytes) {
    setMain(MAIN_DEVICE_RING, DEVICE_LAN);
    setMain(MAIN_DEVICE_SWITCH, 1);
    openclose_dev(DEVICE_LAN);
    ASSERT_EQ(mainValue(MAIN_LINK_LED), 1);
    g_lanDelays.clear();
    // The baseline lets the wait count only the requests the periodic start sends, not those of
    // the open.
    const std::size_t before = peer_->handled();
    FreshFlag = 1;
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_TRANDATA_SWITCH, 1));
    ASSERT_TRUE(peer_->waitHandled(before + 10));
    EXPECT_EQ(model_->commandBytes(Link::Lan), Bytes(10, 0x2C));
    // Ten pauses of 0.2 s each are asked for, one per begin byte, though each lasts 2 ms here.
    EXPECT_EQ(g_lanDelays, std::vector<double>(10, 0.2));
    EXPECT_EQ(mainAttr(MAIN_TIMER, ATTR_ENABLED), 1);
}

// ---------------------------------------------------------------------------
// GPIB.

class LinkSimGpib : public LinkFixture {
protected:
    // The simulator's NI-488.2 library is loaded through the real loader, then the same loaded
    // copy is reached through dlsym to drive its bus and model.
    void SetUp() override {
        LinkFixture::SetUp();
        gpib_Reset();
        GpibSetLibraryPath(KELVRA_SIM_GPIB);
        ASSERT_EQ(GpibLoad(), 0);
        // RTLD_NOLOAD yields a handle only if GpibLoad already loaded this path, so the test
        // reaches the copy the link code uses; the extra reference is dropped by dlclose in
        // TearDown.
        handle_ = dlopen(KELVRA_SIM_GPIB, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle_, nullptr);
        auto control =
            reinterpret_cast<kelvra::sim::GpibBus* (*)()>(dlsym(handle_, "fakegpib_control"));
        ASSERT_NE(control, nullptr);
        bus_ = control();
        bus_->reset();
        bus_->model().reset();
        bus_->model().setClock(std::make_shared<kelvra::sim::VirtualClock>());
        BdNum = 0;
        DevAddr = 0;
    }
    void TearDown() override {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        gpib_Reset();
        LinkFixture::TearDown();
    }
    // The identity reply the simulated instrument gives, which the open shows in its popup when it
    // finds the device.
    std::string idn() { return std::string(GPIB_IDN_PREFIX) + ",SIM,0001"; }

    void* handle_ = nullptr;
    kelvra::sim::GpibBus* bus_ = nullptr;
};

TEST_F(LinkSimGpib, OpenPerInstrumentState) {
    // The errors come from the no-board case and are declared up front so the log check accepts
    // them.
    testsupport::log_check().expectError("GPIB board gpib0 not found");
    testsupport::log_check().expectError("ibfind gpib0");
    struct Case {
        const char* why;
        bool noBoard;
        kelvra::sim::GpibFaults::Idn idn;
        bool portOn;
        std::vector<std::string> popups;
        int on;
    };
    using Idn = kelvra::sim::GpibFaults::Idn;
    const std::string other = "1.Please ensure Kelvra's GPIB status is open.\n2.Please check the "
                              "connection of GPIB.\n3.Please check the address of GPIB. ";
    const Case cases[] = {
        {"found, port open", false, Idn::Normal, true, {idn()}, 1},
        {"no board", true, Idn::Normal, true,
         {"Please check the configuration and connection of GPIB. "}, 0},
        {"another device", false, Idn::Foreign, true, {other}, 0},
        {"no answer", false, Idn::Silent, true, {other}, 0},
        {"port closed", false, Idn::Normal, false,
         {idn(), "Kelvra's GPIB status is closed currently!"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The fakes are reset per case so the FtransFunction count holds only that case's open.
        linkfake::reset();
        kelvra::sim::GpibFaults faults;
        faults.noBoard = c.noBoard;
        faults.idn = c.idn;
        bus_->model().setGpibFaults(faults);
        bus_->model().setGpibPortOn(c.portOn);
        // The title is left open (nullopt); only the text and the order of the popups are checked,
        // the identity first when the port is closed.
        for (const std::string& p : c.popups) {
            uitest::expectPopup(uitest::expectMessage(std::nullopt, p));
        }
        setMain(MAIN_DEVICE_SWITCH, 1);
        openclose_dev(DEVICE_GPIB);
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), c.on);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), c.on);
        EXPECT_EQ(linkfake::count("FtransFunction"), c.on);
        uitest::verifyPopupsDone();
    }
    // After five opens at most one device is still open, so each new open took the previous device
    // off line.
    EXPECT_LE(bus_->openDevices(), 1) << "earlier devices were taken off line";
    // Every ibdev call made across all cases must use these same parameters.
    for (const kelvra::sim::IbdevCall& call : bus_->ibdevCalls()) {
        EXPECT_EQ(call.sad, 0);
        EXPECT_EQ(call.tmo, 10);
        EXPECT_EQ(call.eot, 1);
        EXPECT_EQ(call.eos, 0);
    }
}

TEST_F(LinkSimGpib, ReadsAndTheirFailures) {
    // Declared for the failing cases below, which log that no full reply came.
    testsupport::log_check().expectError("no full reply after");
    uitest::expectPopup(uitest::expectMessage("Find the device!", idn()));
    ASSERT_EQ(GPIB_open_armService(), 1);

    std::vector<unsigned char> frame(576);
    // On GPIB a full read returns the byte count, 576, where the LAN read returns 0.
    EXPECT_EQ(read_ARMgpib_nbytes(frame.data(), 576, 'B'), 576);
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), bus_->model().frame(576));
    EXPECT_EQ(write_ARMgpib_onebyte(0x2C), 3);

    using Delivery = kelvra::sim::GpibFaults::Delivery;
    struct Case {
        const char* why;
        std::optional<std::string> refusal;
        Delivery delivery;
        int expected;
        const char* message;
    };
    const char* lost = "Error in connection!\nPlease turn off Kelvra then check it!";
    // A short reply followed by the block, and "Cut3", still give the 576 bytes; the "Cut1"
    // refusal gets its own message, while "Cut2", no reply or endless short replies give the
    // lost-connection message and -1.
    const Case cases[] = {
        {"short, then the block", std::nullopt, Delivery::ShortThenFull, 576, nullptr},
        {"a short Cut1, then the block", std::nullopt, Delivery::Cut1Short, 576, nullptr},
        {"Cut3 is data", std::string("Cut3"), Delivery::Normal, 576, nullptr},
        {"refusal Cut1", std::string("Cut1"), Delivery::Normal, -1,
         "Please disconnect the USB device from Kelvra!"},
        {"refusal Cut2", std::string("Cut2"), Delivery::Normal, -1, lost},
        {"nothing", std::nullopt, Delivery::Nothing, -1, lost},
        {"short forever", std::nullopt, Delivery::ShortForever, -1, lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        kelvra::sim::GpibFaults faults;
        faults.refusal = c.refusal;
        faults.delivery = c.delivery;
        bus_->model().setGpibFaults(faults);
        if (c.message != nullptr) {
            uitest::expectPopup(uitest::expectMessage("System Message", c.message));
        }
        EXPECT_EQ(read_ARMgpib_nbytes(frame.data(), 576, 'B'), c.expected);
        uitest::verifyPopupsDone();
    }
}

TEST_F(LinkSimGpib, PeriodicStartSendsTenAnnouncedBeginBytes) {
    uitest::expectPopup(uitest::expectMessage("Find the device!", idn()));
    setMain(MAIN_DEVICE_RING, DEVICE_GPIB);
    setMain(MAIN_DEVICE_SWITCH, 1);
    openclose_dev(DEVICE_GPIB);
    ASSERT_EQ(mainValue(MAIN_LINK_LED), 1);
    // The open may already have sent "*WR?", so the count after the start is compared with this
    // baseline.
    const std::size_t announced = bus_->model().count(Link::Gpib, LogKind::Message, text0("*WR?", 4));
    FreshFlag = 1;
    ASSERT_TRUE(uitest::operate(panelHandle, MAIN_TRANDATA_SWITCH, 1));
    EXPECT_EQ(bus_->model().commandBytes(Link::Gpib), Bytes(10, 0x2C));
    // One "*WR?" goes out with each of the ten begin bytes.
    EXPECT_EQ(bus_->model().count(Link::Gpib, LogKind::Message, text0("*WR?", 4)), announced + 10);
    EXPECT_EQ(mainAttr(MAIN_TIMER, ATTR_ENABLED), 1);
}

// ---------------------------------------------------------------------------
// RS-232.

class LinkSimSerial : public LinkFixture {
protected:
    // The link code's port 1 is pointed at the simulator's pseudo-terminal slave, and si_select
    // picks that same port.
    void SetUp() override {
        LinkFixture::SetUp();
        model_ = std::make_shared<InstrumentModel>(std::make_shared<kelvra::sim::VirtualClock>());
        peer_ = std::make_unique<kelvra::sim::SerialPeer>(model_);
        if (peer_->start() != 0) {
            GTEST_SKIP() << "no pseudo-terminal available";
        }
        SetComDevicePath(1, peer_->slavePath().c_str());
        SetComReadTimeouts(2.0, 0.5, 0);
        si_select = 1;
    }
    void TearDown() override {
        if (peer_) {
            peer_->stop();
        }
        LinkFixture::TearDown();
    }
    // Switches on the device with the waveform switch asking for a record.
    void connectAsking() {
        TranDataStatus = 1;
        setMain(MAIN_TRANDATA_SWITCH, 1);
        setMain(MAIN_DEVICE_SWITCH, 1);
        openclose_dev(DEVICE_RS232);
    }

    std::shared_ptr<InstrumentModel> model_;
    std::unique_ptr<kelvra::sim::SerialPeer> peer_;
};

// Each row pairs a sample count and channel byte with the call the link code must make: 250 with
// channel byte 1 gives 270 and 0, 500 and 20000 with channel byte 3 give 540 and 20040 with 2.
TEST_F(LinkSimSerial, RecordAtConnect) {
    struct Case {
        std::size_t m;
        std::uint8_t channelByte;
        const char* wave;
    };
    const Case cases[] = {
        {250, 1, "WaveDataProcess:270,0"},
        {500, 3, "WaveDataProcess:540,2"},
        {20000, 3, "WaveDataProcess:20040,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave);
        linkfake::reset();
        kelvra::sim::SerialFaults faults;
        faults.sampleCount = c.m;
        faults.channelByte = c.channelByte;
        model_->setSerialFaults(faults);
        connectAsking();
        EXPECT_EQ(linkfake::calls, std::vector<std::string>{c.wave});
        const Bytes rec = model_->serialRecord();
        // The record is a 69-byte header followed by the m sample bytes.
        ASSERT_EQ(rec.size(), 69 + c.m);
        // buff1 holds the samples from offset 20; with channel byte 3 only the first half is
        // compared, e.g. 250 of 500 bytes.
        EXPECT_EQ(std::memcmp(buff1 + 20, rec.data() + 69, c.channelByte == 3 ? c.m / 2 : c.m), 0);
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), 1);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), 1);
        // Taking the record at connect turns the waveform switch back off while the link stays on.
        EXPECT_EQ(mainValue(MAIN_TRANDATA_SWITCH), 0);
        EXPECT_EQ(retStatus, 1);
        setMain(MAIN_DEVICE_SWITCH, 0);
        openclose_dev(DEVICE_RS232);
    }
}

TEST_F(LinkSimSerial, FailuresAtConnectLeaveTheLinkOff) {
    // Declared for the busy-port case, whose open logs that another program holds the port.
    testsupport::log_check().expectError("is in use by another program");
    struct Case {
        const char* why;
        kelvra::sim::SerialFaults faults;
        bool busy;
        const char* message;
        int on;
    };
    const char* overtime = "Overtime! \nPlease check the configuration and the connetction,\n2 "
                           "Whether the channel is turned on. ";
    kelvra::sim::SerialFaults odd;
    odd.totalLength = 320;
    kelvra::sim::SerialFaults flood;
    flood.floodLength = 40000;
    kelvra::sim::SerialFaults marker;
    marker.badMarker = true;
    // A 320-byte reply times out, a 40000-byte flood is invalid and a held lock means no enable,
    // all leaving the link off; a bad marker shows its message but keeps the link on.
    const Case cases[] = {
        {"320 bytes", odd, false, overtime, 0},
        {"bad marker", marker, false, "The invalid data!\nPlease receive once more. ", 1},
        {"port busy", {}, true,
         "Missing enable.\nPlease check the configuration.\nor whether it is occupied! ", 0},
        {"flood", flood, false, "The data is invalid.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        model_->setSerialFaults(c.faults);
        if (c.busy) {
            ASSERT_EQ(peer_->holdLock(), 0);
        }
        uitest::expectPopup(uitest::expectMessage("System Message", c.message));
        connectAsking();
        // Released after every case, so a lock held for the busy case never reaches the next one.
        peer_->releaseLock();
        EXPECT_EQ(mainValue(MAIN_DEVICE_SWITCH), c.on);
        EXPECT_EQ(mainValue(MAIN_LINK_LED), c.on);
        EXPECT_EQ(retStatus, 1);
        uitest::verifyPopupsDone();
        setMain(MAIN_DEVICE_SWITCH, 0);
        openclose_dev(DEVICE_RS232);
    }
}

} // namespace
} // namespace linktest
