// SPDX-License-Identifier: MIT
// The simulated instrument's LAN peer on loopback and its GPIB library, set up
// for the real LAN and GPIB framings, with readers of what they received.
#pragma once

#include "sim/gpib_bus.h"
#include "sim/instrument_model.h"
#include "sim/lan_peer.h"
#include "sim/serial_peer.h"

#include <memory>
#include <string>
#include <vector>

namespace remotetest {

// The LAN peer serving a fresh model; the link's socket is opened on it and
// armip/lan_instrument_port point at it.
class SimLan {
  public:
    SimLan();
    ~SimLan();
    kelvra::sim::InstrumentModel& model() { return *model_; }
    kelvra::sim::LanPeer& peer() { return *peer_; }
    // Datagrams the peer received, in order.
    std::vector<kelvra::sim::Bytes> datagrams() const;
    // How many datagrams equal `text` plus its terminating zero.
    std::size_t countText(const char* text) const;

  private:
    std::shared_ptr<kelvra::sim::InstrumentModel> model_;
    std::unique_ptr<kelvra::sim::LanPeer> peer_;
};

// The simulator's GPIB library loaded in place of the driver, the instrument
// found (its "Find the device!" notice answered).
class SimGpib {
  public:
    SimGpib();
    ~SimGpib();
    kelvra::sim::InstrumentModel& model() { return bus_->model(); }
    // GPIB messages the instrument received, as text, in order.
    std::vector<std::string> messages() const;

  private:
    void* handle_ = nullptr;
    kelvra::sim::GpibBus* bus_ = nullptr;
};

// The simulator's serial port on a pseudo-terminal behind COM1 (ComN 1),
// opened as the remote-control menu item opens it (retStatus 0) unless
// `open` is false (retStatus 1).
class SimSerial {
  public:
    explicit SimSerial(bool open = true);
    ~SimSerial();
    kelvra::sim::InstrumentModel& model() { return *model_; }
    // The bytes the instrument received, once `count` of them have arrived.
    kelvra::sim::Bytes received(std::size_t count);

  private:
    std::shared_ptr<kelvra::sim::InstrumentModel> model_;
    std::unique_ptr<kelvra::sim::SerialPeer> peer_;
};

// Anomalies the simulator logged on a link (each also fails the test).
std::size_t anomalies(const kelvra::sim::InstrumentModel& model, kelvra::sim::Link link);

} // namespace remotetest
