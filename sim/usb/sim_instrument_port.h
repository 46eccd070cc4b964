// SPDX-License-Identifier: MIT
// The simulated instrument's USB port: a UsbPort for Brimlink's driver layer
// that answers the descriptors, the vendor requests 0xB0/0xB1/0xB2 and the
// bulk-IN reads from the instrument model.
#pragma once

#include "sim/instrument_model.h"
#include "usblib/usb_port.h"

#include <memory>
#include <vector>

namespace kelvra::sim {

/// A UsbPort backed by the instrument model.
///
/// - Descriptors: bcdUSB 0x0200, the build's vendor and product ids,
///   bMaxPacketSize0 64, one configuration with one interface (alternate
///   setting 0), bulk IN 0x82 (wMaxPacketSize 512 in the 0xCC speed mode, 64
///   otherwise) and bulk OUT 0x02; language 0x0409 and three strings.
/// - 0xB1 (wValue = command byte) goes to the model's log and arms the reply
///   of 0xE0..0xE4; 0x2C and 0xF3 disarm it. 0xB2 answers 8 bytes whose first
///   is the speed answer; 0xB0 is logged with its block count (wIndex).
/// - A bulk-IN read serves the armed block, shaped by the next queued
///   UsbReply behaviour; with nothing armed it stays pending.
/// - In script mode each 0xB1 command byte is one request; the first reply of
///   its step is what the following bulk-IN reads serve.
/// - Virtual time (the default): a read that will never complete times out at
///   once, and the time-outs asked for are logged. UsbFaults::realTime makes
///   it wait on the model's clock instead.
/// - Protocol checks, logged as anomalies: fewer than ten 0x2C before the
///   speed query that follows an open (a later one-byte read, such as the one
///   that starts a transmission, is not checked); fewer than five 0xCC before 0xE0/0xE1; fewer than
///   ten 0x2C and ten 0xCC before 0xE2..0xE4; a reply not followed by its acknowledgement run (five
///   0xDC; five 0xCC or 0xDC after a good 0xDD-mode frame; ten 0xCC after a bad reply). A close
///   without a preceding 0xF3 is noted.
class SimInstrumentPort final : public brimlink::UsbPort {
  public:
    explicit SimInstrumentPort(std::shared_ptr<InstrumentModel> model);
    ~SimInstrumentPort() override;

    int snapshot() override;
    void release_snapshot() override;
    brimlink::PortError open(uint32_t index) override;
    void close() override;
    bool is_open() const override { return open_; }
    int32_t token() const override { return open_ ? token_ : 0; }
    uint8_t interface_number() const override { return 0; }
    uint8_t alt_setting() const override { return 0; }
    brimlink::PortError set_alt_setting(uint8_t alt) override;
    brimlink::PortError endpoint_kind(uint8_t address, brimlink::EndpointKind* kind) const override;
    brimlink::PortError submit(brimlink::PortTransfer& transfer) override;
    brimlink::PortError cancel(uint8_t address) override;
    brimlink::PortError clear_halt(uint8_t address) override;
    brimlink::PumpResult pump(brimlink::PortTransfer& watched, uint32_t timeout_ms) override;

    /// The 18-byte device descriptor and the full configuration descriptor.
    Bytes deviceDescriptor() const;
    Bytes configurationDescriptor() const;

  private:
    struct Pending {
        brimlink::PortTransfer* transfer;
        brimlink::TransferStatus outcome; // Pending: never completes by itself
        Bytes data;                       // IN data to deliver
    };
    Pending controlTransfer(brimlink::PortTransfer& t);
    Pending bulkIn(brimlink::PortTransfer& t);
    Bytes buildArmed(std::size_t asked);
    void endTransfer(std::size_t at, brimlink::TransferStatus status);
    void deviceGone();
    void checkCommand(std::uint8_t code);
    // What the host must send after a reply of `delivered` bytes to `request`.
    void expectAfterReply(UsbReply reply, std::uint8_t request, std::size_t delivered);
    void anomaly(const std::string& text);

    std::shared_ptr<InstrumentModel> model_;
    bool open_ = false;
    int listed_ = 0;
    int32_t token_ = 0;
    int32_t opens_ = 0;
    std::uint8_t armed_ = 0; // request byte whose reply the next read serves; 0 = none
    Bytes stream_;           // the rest of a block that a read did not take whole
    std::vector<Pending> pending_;
    // Protocol checks: what the host sent since its last request byte, and the
    // acknowledgement run expected after the last reply.
    Bytes recent_;
    std::uint8_t lastCommand_ = 0;
    bool speedQueried_ = false;  // the speed query after this open has come
    std::uint8_t expectAck_ = 0; // 0: either 0xCC or 0xDC
    int expectAckCount_ = 0;
};

/// The instrument behind this process's simulated USB port. Created on first
/// use; KELVRA_SIM_DEMO=1 switches it to the demo waveforms,
/// KELVRA_SIM_USB_SPEED (CC, DD or a byte in hex) sets the speed answer,
/// KELVRA_SIM_USB_ABSENT=1 unplugs it and KELVRA_SIM_USB_REALTIME=1 makes
/// reads wait in real time. Tests configure and inspect it directly.
std::shared_ptr<InstrumentModel> simUsbModel();

} // namespace kelvra::sim
