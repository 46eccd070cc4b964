// SPDX-License-Identifier: MIT
#include "sim_links.h"

#include "common/common.h"
#include "link/arm_gpib.h"
#include "link/arm_net.h"
#include "platform/gpib.h"
#include "platform/serial.h"
#include "platform/ui_test.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

namespace sim = kelvra::sim;

namespace remotetest {

// The model is built before the peer, which serves it; the link globals are then pointed at the
// loopback peer and the link's own socket is opened into socketfd.
SimLan::SimLan()
    : model_(std::make_shared<sim::InstrumentModel>()),
      peer_(std::make_unique<sim::LanPeer>(model_)) {
    EXPECT_EQ(peer_->start(sim::LanPeer::Options{}), 0);
    std::strcpy(armip, "127.0.0.1");
    lan_local_port = 0;
    lan_instrument_port = peer_->port();
    EXPECT_EQ(net_open_armService(&socketfd), 0);
    arm_retvalue = 0;
}

// Undoes the constructor in reverse: the link socket closed and its globals set back to -1 before
// the peer stops.
SimLan::~SimLan() {
    net_clear_armService(socketfd);
    socketfd = -1;
    arm_retvalue = -1;
    peer_->stop();
}

// Message entries are kept as sent; a one-byte command is rebuilt as a five-byte "wc" datagram,
// e.g. 0xF0 becomes {'w', 'c', 0xF0, 0, 0}; all other log entries are skipped.
std::vector<sim::Bytes> SimLan::datagrams() const {
    std::vector<sim::Bytes> out;
    for (const sim::LogEntry& e : model_->logEntries(sim::Link::Lan)) {
        if (e.kind == sim::LogKind::Message) {
            out.push_back(e.bytes);
        } else if (e.kind == sim::LogKind::Command && e.bytes.size() == 1) {
            out.push_back({'w', 'c', e.bytes[0], 0, 0});
        }
    }
    return out;
}

// The wanted bytes include the terminating zero, so "ext" matches only a four-byte datagram {'e',
// 'x', 't', 0}.
std::size_t SimLan::countText(const char* text) const {
    sim::Bytes wanted(text, text + std::strlen(text) + 1);
    std::size_t n = 0;
    for (const sim::Bytes& d : datagrams()) {
        n += d == wanted ? 1 : 0;
    }
    return n;
}

// Loads the simulator's GPIB library by path and gets its bus through fakegpib_control; either
// failure is recorded and leaves bus_ null.
SimGpib::SimGpib() {
    handle_ = dlopen(KELVRA_SIM_GPIB, RTLD_NOW);
    if (handle_ == nullptr) {
        ADD_FAILURE() << dlerror();
        return;
    }
    auto control = reinterpret_cast<sim::GpibBus* (*)()>(dlsym(handle_, "fakegpib_control"));
    if (control == nullptr) {
        ADD_FAILURE() << "no fakegpib_control";
        return;
    }
    bus_ = control();
    // Bus and model are reset and the GPIB layer pointed at the library before the link is reset
    // and opened; the expected "Find the device!" popup is registered before the open that shows
    // it.
    bus_->reset();
    bus_->model().reset();
    GpibSetLibraryPath(KELVRA_SIM_GPIB);
    arm_gpib_Reset();
    uitest::expectPopup(uitest::expectMessage("Find the device!"));
    EXPECT_EQ(GPIB_open_armService(), 1);
}

// The library is unloaded last, after the link and GPIB layer are reset and its path cleared.
SimGpib::~SimGpib() {
    arm_gpib_Reset();
    gpib_Reset();
    GpibSetLibraryPath(nullptr);
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

// Returns nothing when the library did not load; one-byte commands appear as "wc" followed by that
// byte.
std::vector<std::string> SimGpib::messages() const {
    std::vector<std::string> out;
    if (bus_ == nullptr) {
        return out;
    }
    for (const sim::LogEntry& e : bus_->model().logEntries(sim::Link::Gpib)) {
        if (e.kind == sim::LogKind::Message) {
            out.emplace_back(e.bytes.begin(), e.bytes.end());
        } else if (e.kind == sim::LogKind::Command && e.bytes.size() == 1) {
            out.push_back(std::string("wc") + static_cast<char>(e.bytes[0]));
        }
    }
    return out;
}

// Points COM1 at the pseudo-terminal slave and makes it the current port; retStatus 1 marks it not
// yet open.
SimSerial::SimSerial(bool open)
    : model_(std::make_shared<sim::InstrumentModel>()),
      peer_(std::make_unique<sim::SerialPeer>(model_)) {
    EXPECT_EQ(peer_->start(), 0);
    SetComDevicePath(1, peer_->slavePath().c_str());
    ComN = 1;
    retStatus = 1;
    if (open) {
        // Opens at 9600 baud, 8 data bits, 1 stop bit, with 512-byte queues.
        retStatus = OpenComConfig(1, "COM1", 9600, 0, 8, 1, 512, 512);
        EXPECT_EQ(retStatus, 0);
    }
}

// The host side of the port is reset before the peer stops.
SimSerial::~SimSerial() {
    serial_Reset();
    peer_->stop();
}

// A timeout only records a failure; the return is always every command byte the model logged so
// far, which may be more or fewer than count.
sim::Bytes SimSerial::received(std::size_t count) {
    EXPECT_TRUE(peer_->waitHandled(count)) << "only " << peer_->handled() << " bytes came";
    return model_->commandBytes(sim::Link::Serial);
}

// Each anomaly is also reported with its note, so a caller comparing the count with 0 sees which
// ones occurred.
std::size_t anomalies(const sim::InstrumentModel& model, sim::Link link) {
    std::size_t n = 0;
    for (const sim::LogEntry& e : model.logEntries(link)) {
        if (e.kind == sim::LogKind::Anomaly) {
            ++n;
            ADD_FAILURE() << "anomaly: " << e.note;
        }
    }
    return n;
}

} // namespace remotetest
